#pragma once
// Test builds only (MK_TEST_PROBE): when MK_TEST_PROBE_DIR is set, runs the script named by
// MK_TEST_PROBE_SCRIPT in every window's page once it has loaded (as the body of an async
// function with the arguments `label` and `phase`, the latter from MK_TEST_PROBE_PHASE) and
// writes its result as JSON to <dir>/<label>.json. Adds the commands the script uses to look at
// the native side: "mk_probe_emit" {event, payload} emits an event from the back end,
// "mk_probe_windows" describes every window, "mk_probe_menu" {label, submenu, item, delayMs}
// activates a menu item of that window (after delayMs), "mk_probe_key" {label, key} sends a key
// press (GTK accelerator syntax, e.g. "<Control>c", "F10") through that window as the keyboard
// would, "mk_probe_dialog" {accept, kind?, path?} answers the dialog on top (of that kind,
// "file" or "message", when given; accept or cancel, an accepted file chooser first given the
// path as typed) and tells what kind it was, "mk_probe_web_process" {label, kill} answers the
// process id of the web process serving that window's view (and kills it with SIGKILL when asked),
// "mk_probe_button" {label, text} clicks the shown button with that text in that window. The
// window descriptions count each window's page loads.
#ifndef MK_TEST_PROBE
#error "the test probe exists only in test builds"
#endif

namespace mk {

class Dispatcher;
class WindowHost;

void install_test_probe(WindowHost& host, Dispatcher& d);

}  // namespace mk
