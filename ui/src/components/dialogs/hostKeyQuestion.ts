// The back end's host-key question, as `connect_ssh` answers it:
// "verification_needed:" + the fingerprint ("SHA256:...", no blanks) + optionally one blank and
// the key's type as `ssh-keygen -l` names it ("ED25519", "RSA", "ECDSA-SK"...).
// The terminal pane and the SFTP page both read it here.
import { fillPlaceholder } from "../../i18n/texts";
import type { Dictionary } from "../../i18n/en";

const PREFIX = "verification_needed:";
// A type name is short, upper-case letters, digits and dashes; anything else names no type.
const KEY_TYPE = /^[A-Z0-9-]{1,16}$/;

export interface HostKeyQuestion {
  fingerprint: string;
  /** The key's type, or null when the answer names none. */
  keyType: string | null;
}

/** The question in a `connect_ssh` answer, or null when the answer is not one. */
export function parseHostKeyQuestion(answer: unknown): HostKeyQuestion | null {
  if (typeof answer !== "string" || !answer.startsWith(PREFIX)) return null;
  const rest = answer.slice(PREFIX.length);
  const blank = rest.indexOf(" ");
  if (blank < 0) return { fingerprint: rest, keyType: null };
  const keyType = rest.slice(blank + 1);
  return { fingerprint: rest.slice(0, blank), keyType: KEY_TYPE.test(keyType) ? keyType : null };
}

/** The label above the fingerprint: the key's type when known, never a guessed one. */
export function fingerprintLabel(texts: Dictionary["verification"], keyType: string | null): string {
  return keyType ? fillPlaceholder(texts.fingerprint, "{{type}}", keyType) : texts.fingerprintUntyped;
}
