import type { ReactNode } from "react";

// Stand-in until the dictionary and language switch arrive: renders its children.
export function LanguageProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
