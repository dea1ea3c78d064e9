// Start-up to the loaded page: the application against a bare GTK +
// WebKitGTK window loading the same page from its built files, both started
// as fresh processes in turn on a private Xvfb display and bus. The clock runs
// from the spawn to the line each writes when its page load finishes.
//
//   startup_bench [--app <program>] [--benchmark_*]  the comparison (ratio app / bare);
//                                                    --app times another build
//   startup_bench --bare <dist-folder>               the bare window itself
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ratio.hpp"
#include "support/desktop_session.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBareFinished = "bare: page load finished";
constexpr const char* kAppFinished = "webview: page load finished";

// ----------------------------------------------------------- the bare window

std::string content_type(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".woff2") return "font/woff2";
  return "application/octet-stream";
}

// The page's files read from disk on each request, under the origin the
// application serves its page from (the page names its files by absolute
// path, so a file:// address would not find them).
void serve_file(WebKitURISchemeRequest* request, gpointer dist) {
  const fs::path file = fs::path(static_cast<const char*>(dist)) /
                        fs::path(webkit_uri_scheme_request_get_path(request)).relative_path();
  gchar* body = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &body, &size, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   content_type(file).c_str());
  g_object_unref(stream);
}

int run_bare(const char* dist) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "zuna", serve_file, const_cast<char*>(dist),
                                         nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       std::fprintf(stderr, "%s\n", kBareFinished);
                       std::fflush(stderr);
                     }
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "zuna://localhost/index.html");
  gtk_main();
  return 0;
}

// ------------------------------------------------------------ the comparison

// Starts argv in its own process group with `env` added, and returns the
// seconds until a line of its standard error contains `marker`; then ends
// the group it started. Negative when the marker never came.
double seconds_to_marker(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const char* marker) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1.0;
  const double t0 = rara::bench::wall_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(pipe_fds[1], STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  setpgid(pid, pid);
  double seconds = -1.0;
  std::string seen;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) {
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      seconds = rara::bench::wall_seconds() - t0;
      break;
    }
  }
  kill(-pid, SIGTERM);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds;
}

std::string app_program = ZUNA_APP;

void BM_StartupOverBareWebView(benchmark::State& state) {
  auto desktop = rara::testing::DesktopSession::start();
  if (!desktop) {
    state.SkipWithError(desktop.error().c_str());
    return;
  }
  std::map<std::string, std::string> env = (*desktop)->env();
  env["ZUNA_LOG"] = "debug";
  env["GDK_BACKEND"] = "x11";
  const std::string self = fs::read_symlink("/proc/self/exe");
  std::vector<double> app, bare;
  for (auto _ : state) {
    for (int round = 0; round < 9; ++round) {
      const double a = seconds_to_marker({app_program}, env, kAppFinished);
      const double b = seconds_to_marker({self, "--bare", ZUNA_UI_DIST}, env, kBareFinished);
      if (a < 0 || b < 0) {
        state.SkipWithError("a page load never finished");
        return;
      }
      app.push_back(a);
      bare.push_back(b);
    }
  }
  state.counters["app_median_s"] = rara::bench::median(app);
  state.counters["bare_median_s"] = rara::bench::median(bare);
  rara::bench::report_ratio(state, rara::bench::median(app) / rara::bench::median(bare),
                            std::nullopt);
}
BENCHMARK(BM_StartupOverBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "--app") == 0) {
    app_program = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
