import { describe, expect, it } from "vitest";
import { en } from "../../i18n/en";
import { zh } from "../../i18n/zh";
import { fingerprintLabel, parseHostKeyQuestion } from "./hostKeyQuestion";

const FP = "SHA256:q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c";

describe("parseHostKeyQuestion", () => {
  it.each([
    [`verification_needed:${FP} ED25519`, { fingerprint: FP, keyType: "ED25519" }],
    [`verification_needed:${FP} RSA`, { fingerprint: FP, keyType: "RSA" }],
    [`verification_needed:${FP} ECDSA-SK`, { fingerprint: FP, keyType: "ECDSA-SK" }],
    // No type, or one that is not a plain type name: the fingerprint alone, no type named.
    [`verification_needed:${FP}`, { fingerprint: FP, keyType: null }],
    [`verification_needed:${FP} `, { fingerprint: FP, keyType: null }],
    [`verification_needed:${FP} ed25519`, { fingerprint: FP, keyType: null }],
    [`verification_needed:${FP} ED25519 RSA`, { fingerprint: FP, keyType: null }],
    [`verification_needed:${FP} <b>RSA</b>`, { fingerprint: FP, keyType: null }],
    [`verification_needed:${FP} ${"A".repeat(17)}`, { fingerprint: FP, keyType: null }],
  ])("%s", (answer, question) => {
    expect(parseHostKeyQuestion(answer)).toEqual(question);
  });

  it.each([["connected"], [null], [undefined], [42], [` verification_needed:${FP}`], [`Verification_needed:${FP}`]])(
    "%s is no question",
    (answer) => {
      expect(parseHostKeyQuestion(answer)).toBeNull();
    },
  );
});

describe("fingerprintLabel", () => {
  it.each([
    [en, "ED25519", "ED25519 fingerprint is:"],
    [en, "RSA", "RSA fingerprint is:"],
    [en, null, "Fingerprint is:"],
    [zh, "ED25519", "ED25519 指纹为："],
    [zh, "RSA", "RSA 指纹为："],
    [zh, null, "指纹为："],
  ])("%#: %s", (texts, keyType, label) => {
    expect(fingerprintLabel(texts.verification, keyType)).toBe(label);
  });
});
