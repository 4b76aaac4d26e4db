import { describe, expect, it } from "vitest";
import { Monitor } from "lucide-react";
import { FaLinux, FaWindows } from "react-icons/fa";
import { SiArchlinux, SiLinuxmint, SiRaspberrypi, SiUbuntu } from "react-icons/si";
import { osBadge } from "./osBadge";
import { avatarOs } from "./avatarOs";
import { guessAvatarOs, guessEditorOs } from "./platformGuess";

describe("osBadge", () => {
  it.each([
    ["ubuntu", "#E95420", "#ffffff", SiUbuntu],
    ["UBUNTU", "#E95420", "#ffffff", SiUbuntu],
    ["debian", "#D70A53", "#ffffff", undefined],
    ["centos", "#262577", "#ffffff", undefined],
    ["fedora", "#294172", "#ffffff", undefined],
    ["alpine", "#0D597F", "#ffffff", undefined],
    ["arch linux", "#1793D1", "#ffffff", SiArchlinux],
    ["windows", "#0078D6", "#ffffff", FaWindows],
    ["macos", "#A2AAAD", "#ffffff", undefined],
    ["Apple", "#A2AAAD", "#ffffff", undefined],
    ["raspberrypi", "#C51A4A", "#ffffff", SiRaspberrypi],
    ["raspbian", "#C51A4A", "#ffffff", undefined],
    ["rhel", "#EE0000", "#ffffff", undefined],
    ["linux mint", "#87CF3E", "#ffffff", SiLinuxmint],
    ["kali", "#557C94", "#ffffff", undefined],
    ["sles", "#73BA25", "#ffffff", undefined],
    ["manjaro", "#35BF5C", "#ffffff", undefined],
    ["freebsd", "#AB2B28", "#ffffff", undefined],
    ["rocky", "#10B981", "#ffffff", FaLinux],
    ["alma", "#FF5C00", "#ffffff", FaLinux],
    ["oracle linux", "#F80000", "#ffffff", FaLinux],
    ["aws", "#FF9900", "#ffffff", FaLinux],
    ["linux", "#FCC624", "#000000", FaLinux],
    ["unknown", "#fab387", "#1e1e2e", Monitor],
    ["", "#fab387", "#1e1e2e", Monitor],
    [null, "#fab387", "#1e1e2e", Monitor],
  ])("%j gives %s on %s", (os, background, foreground, logo) => {
    const badge = osBadge(os);
    expect([badge.background, badge.foreground]).toEqual([background, foreground]);
    if (logo) expect(badge.logo).toBe(logo);
  });
});

describe("the text an avatar is drawn from", () => {
  const remote = { id: "1", label: "a", address: "h", port: 22, username: "u" };
  it.each([
    [{ ...remote, icon: "ubuntu" }, "windows", "ubuntu"],
    [remote, "windows", ""],
    [{ ...remote, port: 0 }, "windows", "windows"],
    [{ ...remote, method: "local", icon: "debian" }, "windows", "debian"],
  ])("%j with local OS %s is %j", (host, localOs, text) => {
    expect(avatarOs(host, localOs)).toBe(text);
  });
});

describe("web-view guesses", () => {
  it.each([
    ["linux x86_64 mozilla/5.0 (x11; linux x86_64)", "linux", "linux"],
    ["linux armv7l mozilla/5.0 (x11; linux armv7l)", "raspberrypi", "linux"],
    ["macintel mozilla/5.0 (macintosh; intel mac os x 10_15_7)", "macos", "macos"],
    ["win32 mozilla/5.0 (windows nt 10.0; win64; x64)", "windows", "windows"],
    ["x11 mozilla/5.0 (x11; ubuntu; linux x86_64)", "ubuntu", "linux"],
    ["", "local", "local"],
  ])("%s: avatar %s, editor %s", (text, avatar, editor) => {
    expect(guessAvatarOs(text)).toBe(avatar);
    expect(guessEditorOs(text)).toBe(editor);
  });
});
