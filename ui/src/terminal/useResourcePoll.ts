// The resource poll of the active, connected SSH pane: one snapshot at once and then
// every 2 s, skipping a tick while the previous call is still out.

import { useEffect, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import { startPoller } from "./resourcePoller";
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
  const gate = useRef({ busy: false }).current;

  useEffect(() => {
    if (!running) return;
    const poller = startPoller(async (isStopped) => {
      try {
        const result = await invoke<HostResources>("get_host_resources", { id: sessionId });
        if (isStopped()) return;
        const outcome = takeSample(result, previous.current, Date.now());
        previous.current = outcome.sample;
        if (outcome.netSpeed) setNetSpeed(outcome.netSpeed);
        setResources(result);
        setResourcesError(null);
        setHistory((points) => appendPoint(points, outcome.point));
      } catch (error) {
        if (isStopped()) return;
        setResources(null);
        setResourcesError(errorText(error));
      }
    }, RESOURCE_POLL_MS, gate);
    return () => poller.stop();
  }, [sessionId, running, method, gate]);

  const reset = useRef(() => {
    setResources(null);
    setResourcesError(null);
  }).current;

  return { resources, resourcesError, netSpeed, history, reset };
}
