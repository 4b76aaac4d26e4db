// Operating-system badges: an OS id or name turned into two colours and a logo.
import type { ComponentType } from "react";
import { Monitor } from "lucide-react";
import { FaLinux, FaWindows } from "react-icons/fa";
import {
  SiAlpinelinux,
  SiApple,
  SiArchlinux,
  SiCentos,
  SiDebian,
  SiFedora,
  SiFreebsd,
  SiKalilinux,
  SiLinuxmint,
  SiManjaro,
  SiRaspberrypi,
  SiRedhat,
  SiSuse,
  SiUbuntu,
} from "react-icons/si";

export type OsLogo = ComponentType<{ size?: number | string; color?: string; className?: string }>;

export interface OsBadge {
  background: string;
  foreground: string;
  logo: OsLogo;
}

type Row = [needles: string[], background: string, foreground: string, logo: OsLogo];

// Tested in order; the first row with a matching needle wins, so "arch linux" is Arch
// and "oracle linux" is Oracle.
const ROWS: Row[] = [
  [["ubuntu"], "#E95420", "#ffffff", SiUbuntu],
  [["debian"], "#D70A53", "#ffffff", SiDebian],
  [["centos"], "#262577", "#ffffff", SiCentos],
  [["fedora"], "#294172", "#ffffff", SiFedora],
  [["alpine"], "#0D597F", "#ffffff", SiAlpinelinux],
  [["arch"], "#1793D1", "#ffffff", SiArchlinux],
  [["windows"], "#0078D6", "#ffffff", FaWindows],
  [["apple", "macos"], "#A2AAAD", "#ffffff", SiApple],
  [["raspberry", "raspbian"], "#C51A4A", "#ffffff", SiRaspberrypi],
  [["redhat", "rhel"], "#EE0000", "#ffffff", SiRedhat],
  [["mint"], "#87CF3E", "#ffffff", SiLinuxmint],
  [["kali"], "#557C94", "#ffffff", SiKalilinux],
  [["suse", "sles"], "#73BA25", "#ffffff", SiSuse],
  [["manjaro"], "#35BF5C", "#ffffff", SiManjaro],
  [["freebsd"], "#AB2B28", "#ffffff", SiFreebsd],
  [["rocky"], "#10B981", "#ffffff", FaLinux],
  [["alma"], "#FF5C00", "#ffffff", FaLinux],
  [["oracle"], "#F80000", "#ffffff", FaLinux],
  [["amazon", "aws"], "#FF9900", "#ffffff", FaLinux],
  [["linux"], "#FCC624", "#000000", FaLinux],
];

const FALLBACK: OsBadge = { background: "#fab387", foreground: "#1e1e2e", logo: Monitor as OsLogo };

export function osBadge(os?: string | null): OsBadge {
  const text = (os ?? "").toLowerCase();
  for (const [needles, background, foreground, logo] of ROWS) {
    if (needles.some((needle) => text.includes(needle))) return { background, foreground, logo };
  }
  return FALLBACK;
}
