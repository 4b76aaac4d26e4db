// The resource poll of the active, connected SSH pane: one snapshot at once and then
// every 2 s, skipping a tick while the previous call is still out.

import { useEffect, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import {
  appendPoint,
  errorText,
  RESOURCE_POLL_MS,
  takeSample,
  type HostResources,
  type NetSample,
  type NetSpeed,
  type ResourcePoint,
} from "./resources";

export interface ResourcePoll {
  resources: HostResources | null;
  resourcesError: string | null;
  netSpeed: NetSpeed;
  history: ResourcePoint[];
  /** Forgets the last snapshot and error (a new set-up); speeds and history stay. */
  reset(): void;
}

export function useResourcePoll(sessionId: string, running: boolean, method: unknown): ResourcePoll {
  const [resources, setResources] = useState<HostResources | null>(null);
  const [resourcesError, setResourcesError] = useState<string | null>(null);
  const [netSpeed, setNetSpeed] = useState<NetSpeed>({ down: 0, up: 0 });
  const [history, setHistory] = useState<ResourcePoint[]>([]);
  const previous = useRef<NetSample | null>(null);
  const busy = useRef(false);

  useEffect(() => {
    if (!running) return;
    let stopped = false;
    const tick = async () => {
      if (busy.current) return;
      busy.current = true;
      try {
        const result = await invoke<HostResources>("get_host_resources", { id: sessionId });
        if (stopped) return;
        const outcome = takeSample(result, previous.current, Date.now());
        previous.current = outcome.sample;
        if (outcome.netSpeed) setNetSpeed(outcome.netSpeed);
        setResources(result);
        setResourcesError(null);
        setHistory((points) => appendPoint(points, outcome.point));
      } catch (error) {
        if (stopped) return;
        setResources(null);
        setResourcesError(errorText(error));
      } finally {
        busy.current = false;
      }
    };
    void tick();
    const timer = setInterval(() => void tick(), RESOURCE_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [sessionId, running, method]);

  const reset = useRef(() => {
    setResources(null);
    setResourcesError(null);
  }).current;

  return { resources, resourcesError, netSpeed, history, reset };
}
