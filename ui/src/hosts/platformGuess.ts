// Guesses of the local operating system from the web view's platform and user-agent
// texts, for local hosts that carry no icon of their own.

function platformText(): string {
  const nav = globalThis.navigator;
  return `${(nav?.platform ?? "").toLowerCase()} ${(nav?.userAgent ?? "").toLowerCase()}`;
}

/** The finer guess of the host list's avatars. */
export function guessAvatarOs(text: string = platformText()): string {
  const rules: [string[], string][] = [
    [["ubuntu"], "ubuntu"],
    [["centos"], "centos"],
    [["debian"], "debian"],
    [["arch"], "arch"],
    [["fedora"], "fedora"],
    [["alpine"], "alpine"],
    [["raspberry", "raspbian", "arm", "aarch64"], "raspberrypi"],
    [["mac"], "macos"],
    [["win"], "windows"],
    [["linux"], "linux"],
  ];
  for (const [needles, os] of rules) if (needles.some((needle) => text.includes(needle))) return os;
  return "local";
}

/** The coarser guess the host editor stores as a new local host's icon. */
export function guessEditorOs(text: string = platformText()): string {
  if (text.includes("mac")) return "macos";
  if (text.includes("win")) return "windows";
  if (text.includes("linux")) return "linux";
  return "local";
}
