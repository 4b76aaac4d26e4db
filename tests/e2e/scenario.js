// The end-to-end scenario, run inside the app's main window by the test probe after
// page_helpers.js (see there). The hands are outside: e2e.py carries out every click and key
// stroke as real X input; the shell's file and message dialogs are answered through the probe.
// The returned record is judged by e2e.py.
try {
  if (label !== "main") return { label, skipped: true };
  step("app ready");
  await until("the host list", () => $('[data-sidebar-item="hosts"]') && !document.getElementById("app-splash"));
  await until("an empty host list", () => byText("div", "No hosts found"));

  step("calibrate the pointer");
  await calibrate();

  step("add the host through the editor");
  await click(await until("the Add Host button", () => byText("button", "Add Host")));
  await until("the New Host editor", () => $('[role="dialog"][aria-label="New Host"]'));
  await typeInto("#host-label", params.label);
  await typeInto("#host-address", "127.0.0.1");
  await typeInto("#host-port", String(params.port), { replace: true });
  await typeInto("#host-username", params.user);
  const passwordRadio = byText('[role="radio"]', "Password");
  if (passwordRadio.getAttribute("aria-checked") !== "true") {
    await click(passwordRadio);
    await until("the Password method", () => byText('[role="radio"]', "Password").getAttribute("aria-checked") === "true");
  }
  await typeInto("#host-password", params.password);
  out.groupField = $("#host-group")?.value ?? null;
  await click(byText('[role="dialog"] button[type="submit"]', "Save"));
  const card = await until("the new host's card", () =>
    [...document.querySelectorAll("[data-host-id]")].find((c) => c.textContent.includes(params.label)),
  );
  await until("the editor to close", () => !$('[role="dialog"][aria-label="New Host"]'));
  out.hostId = card.getAttribute("data-host-id");
  out.cardText = card.textContent;
  // What the store gives back for it (the password decrypted again).
  out.storedHosts = await bridge.invoke("get_hosts", {});

  step("connect and trust the host key");
  // A double click on the card, away from its Edit button in the top-right corner.
  await click(card, { dx: 30, count: 2 });
  const tab = await until("a terminal tab", () => $("[data-tab-id]"));
  out.tabId = tab.getAttribute("data-tab-id");
  const fingerprint = await until("the host-key dialog", () => $("[data-fingerprint]"));
  out.dialogTitle = $('[role="dialog"][aria-modal="true"]')?.getAttribute("aria-label") ?? null;
  out.dialogFingerprint = fingerprint.textContent.trim();
  out.dialogFingerprintLabel = $("[data-fingerprint-label]")?.textContent.trim() ?? null;
  out.dialogText = $('[role="dialog"][aria-modal="true"]')?.textContent ?? "";

  step("keys stay in the host-key dialog; one click selects the fingerprint");
  const dialogHasFocus = () => $('[role="dialog"][aria-modal="true"]')?.contains(document.activeElement) ?? false;
  out.dialogTookFocus = Boolean(await until("the dialog to take the focus", dialogHasFocus, 5000).catch(() => false));
  // Enter and Ctrl+D would reconnect or close the tab if they reached the terminal.
  await keys("Return");
  await keys("ctrl+d");
  await sleep(800);
  out.dialogAfterKeys = $("[data-fingerprint]") !== null && $("[data-tab-id]") !== null && dialogHasFocus();
  await click($("[data-fingerprint]"));
  out.fingerprintSelection = await until("a selection", () => window.getSelection().toString().trim(), 5000).catch(
    () => "",
  );
  await click(byText("button", "Add and continue"));
  await until("the host-key dialog to close", () => !$("[data-fingerprint]"));
  const [firstPane] = await until("the first pane", () => paneIds().length === 1 && paneIds());
  out.firstPane = firstPane;
  await until("a shell prompt in the first pane", () => promptReady(firstPane));

  step("type a command in the terminal");
  await runInPane(firstPane, "echo hello-$((6*7))\n");
  await until("hello-42 in the terminal's buffer, then a prompt", () =>
    bufferLines(firstPane).some((l) => l.trim() === "hello-42") && promptReady(firstPane),
  );
  out.firstBuffer = bufferLines(firstPane).filter((l) => l.trim());

  step("split the pane");
  await keys("ctrl+backslash");
  const panes = await until("two panes", () => paneIds().length === 2 && paneIds());
  const secondPane = panes.find((id) => id !== firstPane);
  out.panes = panes;
  out.secondPane = secondPane;
  await until("a shell prompt in the second pane", () => promptReady(secondPane));
  // The remembered key: no second question.
  out.secondDialog = $("[data-fingerprint]") !== null;
  await runInPane(secondPane, "echo split-$((2+3)) && uname -s\n");
  await until("split-5 and Linux in the second pane's buffer, then a prompt", () => {
    const lines = bufferLines(secondPane).map((l) => l.trim());
    return lines.includes("split-5") && lines.includes("Linux") && promptReady(secondPane);
  });
  out.secondBuffer = bufferLines(secondPane).filter((l) => l.trim());
  out.firstPaneKept = bufferLines(firstPane).some((l) => l.trim() === "hello-42");
  const area = $("[data-tab-view]")?.getBoundingClientRect();
  out.paneBoxes = [...document.querySelectorAll("[data-pane-id]")].map((p) => {
    const r = p.getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  });
  out.tabArea = area ? { left: area.left, right: area.right, top: area.top, bottom: area.bottom } : null;

  step("screenshot of the split tab");
  await sleep(300); // let the last output paint
  await request({ kind: "screenshot", name: "split", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });

  step("ask the AI in the right sidebar");
  // The endpoint is the test's scripted one; the settings go to the store as the settings view
  // would put them there.
  await bridge.invoke("save_ai_config", { baseUrl: params.aiBaseUrl, apiKey: params.aiKey, model: params.aiModel });
  await click($('[aria-label="Toggle Right Sidebar"]'));
  await click(await until("the sidebar's AI button", () => $('[data-sidebar-button="ai"]')));
  await click(await until("the chat mode", () => $('[data-ai-mode-button="chat"]')));
  await until("the configured badge", () => $('[data-ai-configured="on"]'));
  await typeInto("[data-chat-input]", params.aiQuestion);
  await keys("ctrl+Return");
  // Every state of the answer as it grows, then the finished one.
  const answerText = () => [...document.querySelectorAll('[data-chat-role="assistant"] [data-chat-text]')].at(-1)?.textContent;
  const seen = [];
  await until("the streamed answer to finish", () => {
    const text = answerText();
    if (text !== undefined && seen.at(-1) !== text) seen.push(text);
    return $("[data-chat-send]")?.textContent === "Send" && !$("[data-chat-stop]") && text;
  }, 30000);
  out.aiAnswers = seen;
  out.aiBanner = $("[data-ai-banner]")?.textContent ?? null;
  await painted();
  await request({ kind: "screenshot", name: "sidebar-chat", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });

  step("the resources pane shows this machine");
  // The loopback host is this machine: its core count and memory come back through the host's
  // own resource script.
  await click($('[data-sidebar-button="resources"]'));
  await until("a snapshot in the resources pane", () => {
    const uptime = $("[data-resource-uptime]")?.textContent;
    return (uptime && uptime !== "—") || $("[data-pane-error]");
  }, 20000);
  // Two snapshots give rates and charts.
  await until("the charts of two snapshots", () => $('[data-chart="network"] .recharts-line-curve') || $("[data-pane-error]"), 20000);
  const cardText = (name) => $(`[data-resource-card="${name}"]`)?.textContent ?? null;
  out.resources = {
    error: $("[data-pane-error]")?.textContent ?? null,
    cpu: cardText("cpu"),
    memoryBytes: $("[data-resource-memory-bytes]")?.textContent ?? null,
    os: $("[data-resource-os]")?.textContent ?? null,
  };
  await painted();
  await request({ kind: "screenshot", name: "sidebar-resources", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });

  step("close the tab");
  // The close button shows while the pointer is over the tab; the driver moves there first.
  await click($(`[data-tab-id="${CSS.escape(out.tabId)}"] [aria-label="Close tab"]`));
  await until("the tab to close", () => !$("[data-tab-id]") && paneIds().length === 0);
  // Both SSH sessions end in the back end once the panes' grace period is over.
  await until("the sessions to end", async () => {
    const alive = await Promise.all(panes.map((id) => bridge.invoke("ssh_session_exists", { id })));
    return alive.every((a) => a === false);
  });

  step("export the store");
  // Export, change the host, import the backup: the host list shows the exported state.
  // The shell's dialogs, answered through the probe as the user would: the file chooser takes
  // the path (and is accepted once it holds it), the message box that follows is read and closed.
  const answer = (args) =>
    until(`a ${args.kind} dialog`, async () => {
      try {
        return await bridge.invoke("mk_probe_dialog", { accept: true, ...args });
      } catch {
        return null; // not open yet
      }
    });
  await chooseItem("settings");
  await click(await until("the Export button", () => byText("button", "Export Data")));
  out.exportChooser = await answer({ kind: "file", path: params.backupPath });
  out.exportMessage = (await answer({ kind: "message" })).text;

  step("change the host");
  await chooseItem("hosts");
  const hostCard = () => $(`[data-host-id="${CSS.escape(out.hostId)}"]`);
  await click(await until("the host's Edit button", () => hostCard()?.querySelector('[aria-label="Edit"]')));
  await until("the host editor", () => $("#host-label"));
  await typeInto("#host-label", "changed after the export", { replace: true });
  await click(byText('[role="dialog"] button[type="submit"]', "Save"));
  await until("the changed label on the card", () => hostCard()?.textContent.includes("changed after the export"));
  out.changedCardText = hostCard().textContent;

  step("import the backup");
  await chooseItem("settings");
  await click(await until("the Import button", () => byText("button", "Import Data")));
  out.importChooser = await answer({ kind: "file", path: params.backupPath });
  out.importMessage = (await answer({ kind: "message" })).text;
  await request({ kind: "screenshot", name: "settings", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });
  await chooseItem("hosts");
  await until("the exported label back on the card", () => hostCard()?.textContent.includes(params.label));
  out.importedCardText = hostCard().textContent;
  out.hostsAfterImport = await bridge.invoke("get_hosts", {});

  step("browse the host over SFTP");
  // The SFTP page opens its own session on the saved host (its key is remembered by now), lists
  // the login folder, downloads one file through the save dialog and uploads one through the
  // open dialog.
  await chooseItem("sftp");
  await click(await until("the host in the SFTP picker", () => $(`[data-sftp-host="${CSS.escape(out.hostId)}"]`)));
  const remoteRow = () => $(`[data-sftp-row="${CSS.escape(params.sftpRemoteName)}"]`);
  await click(await until("the remote file in the listing", remoteRow, 30000), { count: 2 });
  await sleep(500);
  out.sftpSaveChooser = await answer({ kind: "file", path: params.sftpDownloadPath });
  const downloadRow = () => $(`[data-transfer-row="xfer-download-${CSS.escape(params.sftpRemoteName)}"]`);
  await until("the download to complete", () => downloadRow()?.dataset.phase === "done", 30000);
  out.sftpDownloadSizes = downloadRow().querySelector("[data-transfer-sizes]")?.textContent ?? null;
  await click($("[data-sftp-upload]"));
  await sleep(500);
  out.sftpOpenChooser = await answer({ kind: "file", path: params.sftpUploadPath });
  await until("the uploaded file in the listing", () => $(`[data-sftp-row="${CSS.escape(params.sftpUploadName)}"]`), 30000);
  out.sftpUploadPhase = $(`[data-transfer-row="xfer-upload-${CSS.escape(params.sftpUploadName)}"]`)?.dataset.phase ?? null;
  out.sftpError = $("[data-sftp-error]")?.textContent ?? null;
  await request({ kind: "screenshot", name: "sftp", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });
  await click($("[data-sftp-close]"));
  await until("the SFTP picker again", () => $("[data-sftp-picker]"));

  step("forward a local port from the forwarding view");
  // A Local rule on the saved host to the test's loopback web server, made, saved and started in
  // the forwarding view (its session opens on demand with the remembered key); the driver
  // fetches a file through the forwarded port; then the rule is stopped.
  await chooseItem("port-forwarding");
  await click(await until("the New Forwarding button", () => $("[data-new-forwarding]")));
  await click(await until("the Local item", () => $('[data-new-rule-type="Local"]')));
  await until("the new rule's form", () => $('[data-rule-panel="__new__"]'));
  const ruleField = (name) => `[data-rule-panel] [data-field="${name}"]`;
  await typeInto(ruleField("label"), "e2e web");
  await typeInto(ruleField("localPort"), String(params.forwardPort));
  await typeInto(ruleField("destinationAddress"), "127.0.0.1");
  await typeInto(ruleField("destinationPort"), String(params.webPort));
  out.forwardHost = $("[data-host-field]")?.getAttribute("data-host-field") ?? null;
  await click($("[data-rule-save]"));
  const ruleCard = await until("the saved rule's card", () =>
    [...document.querySelectorAll("[data-rule-card]")].find((c) => c.textContent.includes("e2e web")),
  );
  const ruleId = ruleCard.getAttribute("data-rule-card");
  const running = () => $(`[data-rule-card="${CSS.escape(ruleId)}"]`)?.dataset.running;
  out.forwardTunnels = await bridge.invoke("get_tunnels", { hostId: out.forwardHost });
  await click(await until("the rule's Start button", () => $("[data-panel-start]")));
  await until("the rule to run", () => running() === "true", 30000);
  await sleep(2500); // one poll of the running forwards later it still runs
  out.forwardRunningAfterPoll = running() === "true";
  out.forwardActive = await bridge.invoke("get_active_forwards", {});
  await request({ kind: "screenshot", name: "forwarding", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });
  await request({ kind: "fetch", url: `http://127.0.0.1:${params.forwardPort}/${params.webFile}`, out: params.fetchOut });
  out.forwardFetched = await until("the driver's fetch through the forward", async () => {
    try {
      return await bridge.invoke("import_skills", { path: params.fetchOut });
    } catch {
      return null; // not written yet
    }
  }, 30000);
  await click($("[data-panel-stop]"));
  await until("the rule to stop", () => running() === "false");
  out.forwardActiveAfterStop = await bridge.invoke("get_active_forwards", {});
  // The view leaves its host's session open, as it should; the test ends it, so that the
  // server's session list can be checked empty at the end.
  await bridge.invoke("disconnect_ssh", { id: out.forwardHost });

  step("open a Local host");
  // A Local host runs a shell of this machine (the test's environment gives it a known prompt).
  await chooseItem("hosts");
  await click(await until("the Add Host button", () => byText("button", "Add Host")));
  await until("the New Host editor", () => $('[role="dialog"][aria-label="New Host"]'));
  await click(await until("the Local method", () => byText('[role="radio"]', "Local")));
  await until("the Local method chosen", () => byText('[role="radio"]', "Local").getAttribute("aria-checked") === "true");
  await click(byText('[role="dialog"] button[type="submit"]', "Save"));
  await until("the editor to close", () => !$('[role="dialog"][aria-label="New Host"]'));
  const localCard = await until("the local host's card", () =>
    [...document.querySelectorAll("[data-host-id]")].find((c) => c.getAttribute("data-host-id") !== out.hostId),
  );
  out.localCardText = localCard.textContent;
  await click(localCard, { dx: 30, count: 2 });
  const [localPane] = await until("the local pane", () => paneIds().length === 1 && paneIds());
  await until("a prompt in the local pane", () => localPromptReady(localPane), 30000);
  await runInPane(localPane, "echo local-$((3*4)); stty size; tty\n");
  await until("local-12 in the local pane, then a prompt", () =>
    bufferLines(localPane).some((l) => l.trim() === "local-12") && localPromptReady(localPane),
  );
  out.localFirstBuffer = bufferLines(localPane).filter((l) => l.trim());
  const localTerm = terminalOf(localPane);
  out.localFirstSize = localTerm ? [localTerm.rows, localTerm.cols] : null;

  step("split the local pane");
  await keys("ctrl+backslash");
  const localPanes = await until("two local panes", () => paneIds().length === 2 && paneIds());
  const localSecond = localPanes.find((id) => id !== localPane);
  out.localPanes = localPanes;
  await until("a prompt in the second local pane", () => localPromptReady(localSecond), 30000);
  await runInPane(localSecond, "echo split-local-$((1+1)); tty\n");
  await until("split-local-2 in the second local pane, then a prompt", () =>
    bufferLines(localSecond).some((l) => l.trim() === "split-local-2") && localPromptReady(localSecond),
  );
  out.localSecondBuffer = bufferLines(localSecond).filter((l) => l.trim());
  await painted();
  await request({ kind: "screenshot", name: "local", view: [offset.x, offset.y, window.innerWidth, window.innerHeight] });
  await click($(`[data-tab-id] [aria-label="Close tab"]`));
  await until("the local tab to close", () => !$("[data-tab-id]") && paneIds().length === 0);

  step("done");
} catch (error) {
  out.failure = error instanceof Error ? `${error.message}\n${error.stack}` : String(error);
  // What the panes showed and what the screen looked like at that moment.
  out.buffersAtFailure = Object.fromEntries(paneIds().map((id) => [id, bufferLines(id).filter((l) => l.trim())]));
  out.activeElement = document.activeElement?.outerHTML?.slice(0, 200) ?? null;
  if (offset) await request({ kind: "screenshot", name: "failure" }).catch(() => undefined);
}
out.requests = sequence;
return out;
