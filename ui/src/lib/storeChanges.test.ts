import { describe, expect, it } from "vitest";
import { touches } from "./storeChanges";

describe("what a store change touches", () => {
  it.each([
    [{ what: "hosts" }, ["hosts", "groups"], true],
    [{ what: "groups" }, ["hosts", "groups"], true],
    [{ what: "tunnels" }, ["hosts", "groups"], false],
    [{ what: "ai_config" }, ["tunnels"], false],
    // An import, and anything this page does not know, touches every part.
    [{ what: "all" }, ["ai_config"], true],
    [{ what: "something new" }, ["tunnels"], true],
    [null, ["hosts"], true],
  ] as const)("%j touches %j: %s", (payload, parts, expected) => {
    expect(touches(payload, parts)).toBe(expected);
  });
});
