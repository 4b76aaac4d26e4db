/*
 * Registers four page commands with the window host and serves each with a GTK dialog. Open and
 * save parse the page's options, build a native file chooser with filters and a start location,
 * and hand the reply to a heap-held PendingChooser that the response callback takes back and
 * answers from. Confirm does the same with a PendingConfirm. Message shows a dialog and replies
 * with null immediately.
 */
#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <cstring>
#include <filesystem>

#include "lib/json_describe.hpp"
#include "platform/gobj.hpp"
#include "platform/main_loop.hpp"
#include "platform/window_host.hpp"

namespace mk {

namespace {

namespace fs = std::filesystem;

// Options the page passes; unknown members are ignored.
struct FileDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::string default_path;
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::vector<Filter> filters;
};

// An absent or null options value yields all defaults. A wrong type for the object, either flag,
// defaultPath, filters or a filter entry goes to args.fail. Inside a filter, a non-string name,
// non-array extensions and non-string extensions are skipped without any error.
FileDialogOptions read_options(const Args& args) {
  FileDialogOptions o;
  const Json& v = args.value("options");
  if (v.is_null()) return o;
  if (!v.is_object()) args.fail("options", invalid_type(v, "struct DialogOptions"));
  auto flag = [&](const char* key, bool& out) {
    if (auto it = v.find(key); it != v.end() && !it->is_null()) {
      if (!it->is_boolean()) args.fail("options", invalid_type(*it, "a boolean"));
      out = it->get<bool>();
    }
  };
  auto text = [&](const char* key, std::string& out) {
    if (auto it = v.find(key); it != v.end() && !it->is_null()) {
      if (!it->is_string()) args.fail("options", invalid_type(*it, "a string"));
      out = it->get<std::string>();
    }
  };
  flag("multiple", o.multiple);
  flag("directory", o.directory);
  text("defaultPath", o.default_path);
  if (auto it = v.find("filters"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) args.fail("options", invalid_type(*it, "a sequence"));
    for (const Json& f : *it) {
      if (!f.is_object()) args.fail("options", invalid_type(f, "struct DialogFilter"));
      FileDialogOptions::Filter filter;
      if (auto n = f.find("name"); n != f.end() && n->is_string()) filter.name = *n;
      if (auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const Json& x : *e)
          if (x.is_string()) filter.extensions.push_back(x);
      o.filters.push_back(std::move(filter));
    }
  }
  return o;
}

// Files without an extension (the filter's "" entry).
gboolean no_extension(const GtkFileFilterInfo* info, gpointer) {
  if (!info->display_name) return FALSE;
  // Any dot in the display name counts as an extension, so ".bashrc" and "a.b" are both excluded.
  return std::strchr(info->display_name, '.') == nullptr;
}

void add_filters(GtkFileChooser* chooser, const FileDialogOptions& o) {
  for (const auto& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // An empty extension selects files with no dot through the custom filter, and "*" matches
      // every file.
      if (ext.empty()) {
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, no_extension, nullptr,
                                   nullptr);
      } else if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
      } else {
        // Extensions match in either case, as users name files.
        std::string pattern = "*.";
        // Worked example: "tar.gz" becomes "*.[tT][aA][rR].[gG][zZ]", so "Backup.TAR.GZ" matches.
        // Digits and punctuation are copied unchanged.
        for (char c : ext) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const FileDialogOptions& o, bool save) {
  if (o.default_path.empty()) return;
  const fs::path p(o.default_path);
  std::error_code ec;
  // An existing directory only sets the starting folder. Otherwise the parent becomes the folder
  // when it is a directory. A save dialog then proposes the file name, so "/tmp/out.txt" opens
  // /tmp with "out.txt" filled in. An open dialog preselects the path only when it exists.
  // Filesystem errors land in ec and read as false.
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
    return;
  }
  if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  if (save && p.has_filename())
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  else if (fs::exists(p, ec))
    gtk_file_chooser_set_filename(chooser, p.c_str());
}

struct PendingChooser {
  gtk::GObjectPtr<GtkFileChooserNative> dialog;
  bool multiple;
  Reply reply;
};

void chooser_done(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the PendingChooser, and the Reply with it, on every return path.
  std::unique_ptr<PendingChooser> pending(static_cast<PendingChooser*>(data));
  // The dialog is inside its own signal emission: release it from the main loop.
  gtk::post_to_ui([keep = std::move(pending->dialog)] {});
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->reply(Json());
    return;
  }
  if (!pending->multiple) {
    gtk::GCharPtr name(gtk_file_chooser_get_filename(chooser));
    // An accepted single selection that has no filename answers null, the same as a cancel.
    pending->reply(name ? Json(name.str()) : Json());
    return;
  }
  Json list = Json::array();
  // gtk_file_chooser_get_filenames hands over both the list and each string, so each entry is
  // freed after it is copied into the array.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    list.push_back(static_cast<const char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  pending->reply(std::move(list));
}

void run_chooser(AppWindow& window, const FileDialogOptions& o, bool save, Reply reply) {
  GtkFileChooserAction action = save          ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : o.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = save ? "Save File" : o.directory ? "Open Folder" : "Open File";
  auto dialog = gtk::GObjectPtr<GtkFileChooserNative>::adopt(gtk_file_chooser_native_new(
      title, window.window(), action, save ? "_Save" : "_Open", "_Cancel"));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!save) gtk_file_chooser_set_select_multiple(chooser, o.multiple);
  add_filters(chooser, o);
  apply_default_path(chooser, o, save);
  // multiple is forced false for save, matching the chooser, which gets select-multiple only when
  // opening. Copying dialog here takes a second reference, which keeps the chooser alive after the
  // local owner goes out of scope, until chooser_done posts it away.
  auto* pending = new PendingChooser{dialog, !save && o.multiple, std::move(reply)};
  g_signal_connect(dialog.get(), "response", G_CALLBACK(chooser_done), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.get()));
}

struct PendingConfirm {
  Reply reply;
};

void confirm_done(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingConfirm> pending(static_cast<PendingConfirm*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Only the OK button answers true; Cancel and closing the dialog both answer false.
  pending->reply(Json(response == GTK_RESPONSE_OK));
}

GtkWidget* message_dialog(AppWindow& window, GtkMessageType type, GtkButtonsType buttons,
                          const std::string& message) {
  // The message is passed through "%s" so percent signs in the page's text are shown literally
  // instead of being read as format directives.
  GtkWidget* d = gtk_message_dialog_new(window.window(), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                        buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), "Mirelkovan");
  return d;
}

}  // namespace

void add_dialog_service(WindowHost& host) {
  host.add_builtin("plugin:dialog|open", [](AppWindow& w, const Args& args, Reply reply) {
    run_chooser(w, read_options(args), /*save=*/false, std::move(reply));
  });
  host.add_builtin("plugin:dialog|save", [](AppWindow& w, const Args& args, Reply reply) {
    run_chooser(w, read_options(args), /*save=*/true, std::move(reply));
  });
  // Non-modal; the page goes on at once.
  host.add_builtin("plugin:dialog|message", [](AppWindow& w, const Args& args, Reply reply) {
    const std::string message = args.text("message");
    GtkWidget* d = message_dialog(w, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, message);
    // The dialog destroys itself on any response; the page has already been answered below.
    g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(d);
    reply(Json());
  });
  host.add_builtin("plugin:dialog|confirm", [](AppWindow& w, const Args& args, Reply reply) {
    const std::string message = args.text("message");
    GtkWidget* d = message_dialog(w, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, message);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    g_signal_connect(d, "response", G_CALLBACK(confirm_done), new PendingConfirm{std::move(reply)});
    gtk_widget_show(d);
  });
}

}  // namespace mk
