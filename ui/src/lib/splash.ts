// The start-up splash of index.html: faded out 600 ms after the page's root mounts
// and taken out of the document when the 500 ms fade has run.

export const SPLASH_ID = "app-splash";
export const SPLASH_HIDE_DELAY_MS = 600;
export const SPLASH_REMOVE_DELAY_MS = 500;

/** Starts the hide timers; the returned function cancels those still pending. */
export function scheduleSplashHide(doc: Document = document): () => void {
  let removeTimer: ReturnType<typeof setTimeout> | undefined;
  const hideTimer = setTimeout(() => {
    doc.getElementById(SPLASH_ID)?.classList.add("hidden");
    removeTimer = setTimeout(() => doc.getElementById(SPLASH_ID)?.remove(), SPLASH_REMOVE_DELAY_MS);
  }, SPLASH_HIDE_DELAY_MS);
  return () => {
    clearTimeout(hideTimer);
    if (removeTimer !== undefined) clearTimeout(removeTimer);
  };
}
