// A GApplication with no window and a `quit` action, for the close-route
// tests: it registers on the session bus under the id it is given, prints
// "ready" once it has, "quit" when the action is activated, and then exits
// with status 0.
//
//   gapplication_target APP_ID [--non-unique]
//
// --non-unique runs it beside another copy that owns the id's name on the
// bus, as a second instance of the same program does.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

void Quit(GSimpleAction*, GVariant*, gpointer app) {
  std::printf("quit\n");
  std::fflush(stdout);
  g_application_quit(G_APPLICATION(app));
}

void Startup(GApplication* app, gpointer) {
  g_application_hold(app);  // it has no window to keep it running
  std::printf("ready\n");
  std::fflush(stdout);
}

// Started with no file or action, it is activated; there is nothing to show.
void Activate(GApplication*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gapplication_target APP_ID [--non-unique]\n");
    return 2;
  }
  bool non_unique = argc > 2 && std::strcmp(argv[2], "--non-unique") == 0;
  GApplication* app = g_application_new(
      argv[1], non_unique ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS);
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(Quit), app);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_signal_connect(app, "startup", G_CALLBACK(Startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(Activate), nullptr);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(app, 1, args);
  g_object_unref(quit);
  g_object_unref(app);
  return status;
}
