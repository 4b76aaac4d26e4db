// Random version-4 UUIDs (lower-case, 8-4-4-4-12) for hosts, tabs and panes (so terminal
// sessions), SFTP sessions and AI requests: unique across windows, which share one back end.

type RandomSource = {
  randomUUID?: () => string;
  getRandomValues?: <T extends ArrayBufferView | null>(array: T) => T;
};

function randomBytes(source: RandomSource | undefined): Uint8Array {
  const bytes = new Uint8Array(16);
  if (source && typeof source.getRandomValues === "function") {
    source.getRandomValues(bytes);
  } else {
    for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
  }
  return bytes;
}

/** Formats 16 bytes as a version-4 UUID, setting the version and variant bits. */
export function uuidFromBytes(input: Uint8Array): string {
  const bytes = Uint8Array.from(input);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * The web view's own UUID generator when it has one; otherwise 16 bytes from the
 * cryptographic source, or from Math.random when even that is missing.
 */
export function newId(): string {
  const source = (globalThis as { crypto?: RandomSource }).crypto;
  if (source && typeof source.randomUUID === "function") return source.randomUUID();
  return uuidFromBytes(randomBytes(source));
}
