// Covers the window while a pane makes its first SSH connection.
import { Plug, Terminal } from "lucide-react";
import type { Host } from "../../hosts/host";
import { ConnectionScreen, HostHeader, secondaryButton } from "./ConnectionScreen";
import "./dialogs.css";

export interface ConnectingOverlayProps {
  isOpen: boolean;
  host: Host;
  onClose(): void;
  /** Where the keyboard focus goes when the overlay closes (the pane's terminal). */
  returnFocus?: () => void;
}

export function ConnectingOverlay({ isOpen, host, onClose, returnFocus }: ConnectingOverlayProps) {
  if (!isOpen) return null;
  return (
    <ConnectionScreen label="Connecting" returnFocus={returnFocus}>
      <HostHeader host={host} />

      <div className="relative flex w-full max-w-[512px] items-center justify-between">
        <div className="absolute inset-x-0 top-1/2 h-1 -translate-y-1/2 overflow-hidden rounded-full bg-mk-surface0">
          <div className="connecting-progress-bar h-full w-full rounded-full bg-mk-accent" />
        </div>
        <div className="relative flex h-10 w-10 items-center justify-center rounded-full bg-mk-accent text-white">
          <span className="connecting-spinner absolute -inset-2 rounded-full border-4 border-mk-accent border-t-transparent" />
          <Plug size={18} />
        </div>
        <div className="relative flex h-10 w-10 items-center justify-center rounded-full bg-mk-surface0 text-mk-subtext">
          <Terminal size={18} />
        </div>
      </div>

      <div className="flex w-full max-w-[512px] justify-start">
        <button type="button" className={secondaryButton} onClick={onClose}>
          Close
        </button>
      </div>
    </ConnectionScreen>
  );
}
