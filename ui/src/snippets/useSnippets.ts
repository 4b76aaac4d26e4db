// The page's snippet list: read once at start, stored whole after every change.
import { useCallback, useState } from "react";
import { writeSnippets } from "../lib/storage";
import { loadSnippets, withoutSnippet, withSavedSnippet, type Snippet } from "./snippets";

export function useSnippets() {
  const [snippets, setSnippets] = useState<Snippet[]>(loadSnippets);

  const change = useCallback((next: (list: Snippet[]) => Snippet[]) => {
    setSnippets((list) => {
      const updated = next(list);
      writeSnippets(updated);
      return updated;
    });
  }, []);

  return {
    snippets,
    onSaveSnippet: useCallback((snippet: Snippet) => change((list) => withSavedSnippet(list, snippet)), [change]),
    onDeleteSnippet: useCallback((id: string) => change((list) => withoutSnippet(list, id)), [change]),
  };
}
