// The page's snippet list: read at start and again when another window changes it, stored
// whole after every change.
import { useCallback, useRef, useState } from "react";
import { isStored, StorageKeys, writeSnippets } from "../lib/storage";
import { useSharedSetting } from "../lib/storageSync";
import { loadSnippets, withoutSnippet, withSavedSnippet, type Snippet } from "./snippets";

export function useSnippets() {
  const [snippets, setSnippets] = useState<Snippet[]>(loadSnippets);
  const listRef = useRef(snippets);
  listRef.current = snippets;

  useSharedSetting("snippets", () => setSnippets(loadSnippets()));

  const change = useCallback((next: (list: Snippet[]) => Snippet[]) => {
    // From the list as stored now, so that what another window added meanwhile stays; this
    // window's own list serves only while storage holds none (or cannot be read).
    const updated = next(isStored(StorageKeys.snippets) ? loadSnippets() : listRef.current);
    writeSnippets(updated);
    listRef.current = updated;
    setSnippets(updated);
  }, []);

  return {
    snippets,
    onSaveSnippet: useCallback((snippet: Snippet) => change((list) => withSavedSnippet(list, snippet)), [change]),
    onDeleteSnippet: useCallback((id: string) => change((list) => withoutSnippet(list, id)), [change]),
  };
}
