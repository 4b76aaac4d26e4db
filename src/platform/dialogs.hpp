#pragma once
// The dialog service: native open and save file choosers, a message box and a confirmation for
// the page ("plugin:dialog|open", "|save", "|message", "|confirm"). None of them blocks the main
// loop; each answers when the user is done (the message box answers at once).
namespace mk {

class WindowHost;

void add_dialog_service(WindowHost& host);

}  // namespace mk
