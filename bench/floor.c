// The floor the start-up benchmark compares the app with: an empty GTK 3 + WebKitGTK 4.1 program
// with two web views loading a blank page, made the way the app makes its own (one web context
// with its own data folders and the document-viewer cache model, the second view related to the
// first so both share one web process, no GPU compositing, no page cache), a visible main window
// of the app's size and a hidden, realized second window of the mini bar's size.
// Prints "[floor] main page loaded" on standard error when the first view's page has loaded.
//   floor <data folder> <cache folder>
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char *const kBlank = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>";

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  static gboolean reported = FALSE;
  if (event == WEBKIT_LOAD_FINISHED && !reported) {
    reported = TRUE;
    fprintf(stderr, "[floor] main page loaded\n");
  }
}

static WebKitWebView *make_view(WebKitWebContext *context, WebKitWebView *related) {
  WebKitSettings *settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE, "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, NULL);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  WebKitWebView *view =
      related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                             content, "settings", settings, NULL))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "settings", settings, NULL));
  g_object_unref(settings);
  g_object_unref(content);
  return view;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: floor <data folder> <cache folder>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitWebsiteDataManager *data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", argv[1], "base-cache-directory", argv[2], NULL));
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  GtkWidget *main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(main_window), 1500, 760);
  WebKitWebView *main_view = make_view(context, NULL);
  g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(main_window), GTK_WIDGET(main_view));
  gtk_widget_show(GTK_WIDGET(main_view));
  gtk_widget_show(main_window);

  GtkWidget *second_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(second_window), FALSE);
  WebKitWebView *second_view = make_view(context, main_view);
  gtk_widget_set_size_request(GTK_WIDGET(second_view), 656, 400);
  gtk_window_set_resizable(GTK_WINDOW(second_window), FALSE);
  gtk_container_add(GTK_CONTAINER(second_window), GTK_WIDGET(second_view));
  gtk_widget_show(GTK_WIDGET(second_view));
  gtk_widget_realize(second_window);

  webkit_web_view_load_html(main_view, kBlank, "about:blank");
  webkit_web_view_load_html(second_view, kBlank, "about:blank");
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_main();
  return 0;
}
