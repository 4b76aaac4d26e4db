import { afterEach, describe, expect, it, vi } from "vitest";
import { newId, uuidFromBytes } from "./newId";

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("uuidFromBytes", () => {
  it("sets the version and variant bits and keeps every other bit", () => {
    expect(uuidFromBytes(new Uint8Array(16).fill(0xff))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(uuidFromBytes(new Uint8Array(16))).toBe("00000000-0000-4000-8000-000000000000");
    const counting = Uint8Array.from({ length: 16 }, (_, i) => i * 17);
    expect(uuidFromBytes(counting)).toBe("00112233-4455-4677-8899-aabbccddeeff");
  });

  it("leaves the caller's bytes untouched", () => {
    const bytes = new Uint8Array(16).fill(0xff);
    uuidFromBytes(bytes);
    expect(bytes[6]).toBe(0xff);
  });
});

describe("newId", () => {
  it.each([
    ["the web view's own generator", () => vi.stubGlobal("crypto", { randomUUID: () => "0b7c1a52-3f7e-4d2a-9c1e-2f4b5a6c7d8e" })],
    [
      "cryptographic bytes",
      () => vi.stubGlobal("crypto", { getRandomValues: (a: Uint8Array) => a.fill(0xa5) }),
    ],
    [
      "Math.random without any crypto",
      () => {
        vi.stubGlobal("crypto", undefined);
        vi.spyOn(Math, "random").mockReturnValue(0.999);
      },
    ],
  ])("gives a lower-case version-4 UUID from %s", (_source, arrange) => {
    arrange();
    expect(newId()).toMatch(UUID_V4);
  });

  it("uses the fallbacks' bytes as drawn", () => {
    vi.stubGlobal("crypto", { getRandomValues: (a: Uint8Array) => a.fill(0xa5) });
    expect(newId()).toBe("a5a5a5a5-a5a5-45a5-a5a5-a5a5a5a5a5a5");
    vi.stubGlobal("crypto", undefined);
    vi.spyOn(Math, "random").mockReturnValue(0.999);
    expect(newId()).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
  });

  it("differs between calls with the real generator", () => {
    const ids = new Set(Array.from({ length: 100 }, () => newId()));
    expect(ids.size).toBe(100);
  });
});
