// The skill ids hidden from the right sidebar. Every holder reads the stored set
// again when any of them changes it, in this window or another, so the manager and all
// sidebars agree.
import { useCallback, useEffect, useState } from "react";
import { readHiddenSkillIds, writeHiddenSkillIds } from "../lib/storage";
import { useSharedSetting } from "../lib/storageSync";
import { dispatchHiddenSkillsChanged, HIDDEN_SKILLS_CHANGED } from "../lib/windowEvents";

export function useHiddenSkills() {
  const [hiddenSkillIds, setHidden] = useState<ReadonlySet<string>>(() => new Set(readHiddenSkillIds()));
  const reread = useCallback(() => setHidden(new Set(readHiddenSkillIds())), []);
  useSharedSetting("hiddenSkills", reread);

  useEffect(() => {
    window.addEventListener(HIDDEN_SKILLS_CHANGED, reread);
    return () => window.removeEventListener(HIDDEN_SKILLS_CHANGED, reread);
  }, [reread]);

  const change = useCallback((id: string, hide: boolean) => {
    const next = new Set(readHiddenSkillIds());
    if (hide) next.add(id);
    else next.delete(id);
    writeHiddenSkillIds(next);
    setHidden(next);
    try {
      dispatchHiddenSkillsChanged();
    } catch {
      // Other holders catch up when they next read the set.
    }
  }, []);

  return {
    hiddenSkillIds,
    hideSkill: useCallback((id: string) => change(id, true), [change]),
    unhideSkill: useCallback((id: string) => change(id, false), [change]),
  };
}
