// "local_ai_pick_model": the GTK file chooser for the local engine's model file, over the main
// window. The reply is the chosen file's full path, or null when the user cancels; the page then
// hands the path to local_ai_use_model, which checks and copies the file.
#include <memory>

#include "gobject_ptr.hpp"
#include "gtk_shell.hpp"

namespace nolt {

namespace {

struct Pick {
    ReplyFn reply;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
    nlohmann::json chosen = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (file) chosen = std::string(file.get());
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    pick->reply(InvokeReply::ok(std::move(chosen)));
}

GtkWidget* g_open_chooser = nullptr;  // at most one at a time

}  // namespace

void GtkShell::pick_model_file(ReplyFn reply) {
    if (g_open_chooser) {
        // Already asking: bring that one forward; this call picks nothing.
        gtk_window_present(GTK_WINDOW(g_open_chooser));
        reply(InvokeReply::ok(nullptr));
        return;
    }
    GtkWindow* parent = window("main");
    GtkWidget* dialog = gtk_file_chooser_dialog_new("选择模型文件(.gguf)", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "取消",
                                                    GTK_RESPONSE_CANCEL, "选用", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);

    GtkFileFilter* models = gtk_file_filter_new();
    gtk_file_filter_set_name(models, "GGUF 模型(*.gguf)");
    gtk_file_filter_add_pattern(models, "*.gguf");
    gtk_file_filter_add_pattern(models, "*.GGUF");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), models);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "所有文件");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);

    g_open_chooser = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { g_open_chooser = nullptr; }), nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pick{std::move(reply)});
    gtk_widget_show(dialog);
}

}  // namespace nolt
