import { useEffect } from "react";
import { installNoSelectGuard } from "./lib/noSelect";
import { scheduleSplashHide } from "./lib/splash";

// Minimal root: page-wide guards and the splash hand-over, on an empty dark shell.
export default function App() {
  useEffect(() => {
    const removeGuard = installNoSelectGuard();
    const cancelSplash = scheduleSplashHide();
    return () => {
      cancelSplash();
      removeGuard();
    };
  }, []);

  return <div className="h-full w-full bg-[#1e1e2e] text-[#cdd6f4]" />;
}
