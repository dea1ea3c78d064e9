// The install tree as a package puts it under /usr: its files and icons, its
// desktop entry and AppStream metadata as the validators see them, the
// installed program started without the build folder, and the Debian package.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "config/app_config.hpp"
#include "support/desktop_session.hpp"
#include "support/eventually.hpp"
#include "support/subprocess.hpp"
#include "support/x11_window.hpp"

namespace rara::testing {
namespace {

constexpr std::string_view kId = "com.zuna.rara";

// Width and height of a PNG file; none when it is no PNG.
std::optional<std::pair<int, int>> png_size(const std::string& path) {
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  if (format == nullptr) return std::nullopt;
  gchar* name = gdk_pixbuf_format_get_name(format);
  const bool png = std::string_view(name) == "png";
  g_free(name);
  if (!png) return std::nullopt;
  return std::pair{width, height};
}

// The value of `key` in the [Desktop Entry] group ("" when absent).
std::string desktop_value(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
    if (in_entry && line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

class InstallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult installed =
        run_process({ZUNA_CMAKE_COMMAND, "--install", ZUNA_BINARY_DIR, "--prefix", "/usr"}, {},
                    std::chrono::seconds(120), {{"DESTDIR", root.path().string()}});
    ASSERT_TRUE(installed.ok()) << installed.output << installed.errors;
  }

  std::string usr(const std::string& relative) const { return root / ("usr/" + relative); }
  std::string desktop_file() const {
    return usr("share/applications/" + std::string(kId) + ".desktop");
  }

  TempDir root{"zuna-install"};
};

TEST_F(InstallTree, HoldsTheProgramItsLibraryEntryIconsAndMetadata) {
  const std::string id(kId);
  for (const std::string& file : std::vector<std::string>{
           "bin/zuna-meetings", "lib/zuna-meetings/libonnxruntime.so.1",
           "share/applications/" + id + ".desktop", "share/metainfo/" + id + ".metainfo.xml",
           "share/icons/hicolor/scalable/apps/" + id + ".svg"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(usr(file))) << file;
  }
  for (int size : {32, 128, 256}) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(png_size(usr("share/icons/hicolor/" + dir + "/apps/" + id + ".png")),
              std::pair(size, size))
        << dir;
  }
  // The library is found relative to the program, never in the build folder.
  const ProcessResult dynamic = run_process({"readelf", "--dynamic", usr("bin/zuna-meetings")});
  ASSERT_TRUE(dynamic.ok()) << dynamic.errors;
  EXPECT_NE(dynamic.output.find("Library runpath: [$ORIGIN/../lib/zuna-meetings]"),
            std::string::npos)
      << dynamic.output;
}

TEST_F(InstallTree, SmallestIconIsTheWindowIconsDesign) {
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(
      usr("share/icons/hicolor/32x32/apps/" + std::string(kId) + ".png").c_str(), &error);
  ASSERT_NE(png, nullptr) << error->message;
  const config::WindowIcon& drawn = config::default_window_icon();
  ASSERT_EQ(gdk_pixbuf_get_width(png), config::kWindowIconSize);
  ASSERT_EQ(gdk_pixbuf_get_height(png), config::kWindowIconSize);
  const int channels = gdk_pixbuf_get_n_channels(png);
  const int stride = gdk_pixbuf_get_rowstride(png);
  const guchar* pixels = gdk_pixbuf_read_pixels(png);
  // No pixel is clearly the mark where the window icon has its ground, or
  // the other way round; anti-aliased edges may blend (0 ground, 1 mark).
  const int ground = drawn[0] + drawn[1] + drawn[2];
  auto lightness = [&](const auto* rgb) {
    return static_cast<double>(rgb[0] + rgb[1] + rgb[2] - ground) / (3 * 255 - ground);
  };
  int differing = 0;
  for (int y = 0; y < config::kWindowIconSize; ++y) {
    for (int x = 0; x < config::kWindowIconSize; ++x) {
      const double from_svg = lightness(pixels + y * stride + x * channels);
      const double from_code = lightness(drawn.data() + (y * config::kWindowIconSize + x) * 4);
      differing += std::abs(from_svg - from_code) > 0.75;
    }
  }
  g_object_unref(png);
  EXPECT_EQ(differing, 0);
}

TEST_F(InstallTree, DesktopEntryAndMetadataPassTheirValidators) {
  const ProcessResult entry = run_process({"desktop-file-validate", desktop_file()});
  EXPECT_TRUE(entry.ok()) << entry.output << entry.errors;
  // Hints (two main categories: office and audio) are allowed; nothing worse.
  for (const std::string severity : {": error:", ": warning:"}) {
    EXPECT_EQ(entry.output.find(severity), std::string::npos) << entry.output;
  }
  const ProcessResult metadata =
      run_process({"appstreamcli", "validate", "--no-net",
                   usr("share/metainfo/" + std::string(kId) + ".metainfo.xml")});
  EXPECT_TRUE(metadata.ok()) << metadata.output << metadata.errors;

  const std::string text = read_text_file(desktop_file());
  EXPECT_EQ(desktop_value(text, "Exec"), "zuna-meetings");
  EXPECT_EQ(desktop_value(text, "Icon"), kId);
  EXPECT_EQ(desktop_value(text, "StartupWMClass"), kId);
  EXPECT_EQ(desktop_value(text, "Name[de]"), "zuna Meetings");
}

TEST_F(InstallTree, InstalledProgramLoadsItsPageAndShowsTheInstalledIcon) {
  auto desktop_started = DesktopSession::start();
  ASSERT_TRUE(desktop_started) << desktop_started.error();
  const auto& desktop = *desktop_started;
  auto env = desktop->env();
  env["ZUNA_LOG"] = "info,zuna_rara_lib::webview=debug";
  env["ZUNA_LOG_STYLE"] = "never";
  env["LD_LIBRARY_PATH"] = "";
  // The installed icon theme comes first, as /usr/share does for a package.
  env["XDG_DATA_DIRS"] = usr("share") + ":/usr/share";
  const std::string log = desktop->dir() / "app.log";
  auto program = BackgroundProcess::start({usr("bin/zuna-meetings")},
                                          {.env = env, .output_file = log, .ready_pipe = false});
  ASSERT_TRUE(program) << program.error();

  const std::string loaded = "page load finished in main (zuna://localhost/index.html)";
  ASSERT_TRUE(eventually(
      [&] {
        return read_text_file(log).find(loaded) != std::string::npos || !(*program)->running();
      },
      std::chrono::seconds(90)));
  ASSERT_NE(read_text_file(log).find(loaded), std::string::npos) << read_text_file(log);

  // The desktop matches the window with the entry and draws the themed icon
  // (the drawn stand-in is one image 32 pixels wide).
  const std::string display = env.at("DISPLAY");
  auto identity = window_identity(display, "zuna Meetings");
  ASSERT_TRUE(identity) << identity.error();
  const std::string wm_class = desktop_value(read_text_file(desktop_file()), "StartupWMClass");
  EXPECT_EQ(identity->instance, wm_class);
  EXPECT_EQ(identity->window_class, wm_class);
  EXPECT_THAT(identity->icon_widths, ::testing::Contains(::testing::Ne(32)));

  auto asked = request_window_close(display, "zuna Meetings");
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ((*program)->wait_exit(std::chrono::seconds(60)), 0) << read_text_file(log);
}

// Paths of the regular files below `root`, relative to it, sorted.
std::vector<std::string> files_below(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(root).string());
  }
  std::ranges::sort(files);
  return files;
}

TEST_F(InstallTree, DebianPackageCarriesTheSameTreeWithComputedDependsAndNoScripts) {
  TempDir out{"zuna-deb"};
  const ProcessResult made =
      run_process({ZUNA_CPACK_COMMAND, "-G", "DEB", "--config",
                   std::string(ZUNA_BINARY_DIR) + "/CPackConfig.cmake", "-B", out.path().string()},
                  {}, std::chrono::seconds(150));
  ASSERT_TRUE(made.ok()) << made.output << made.errors;
  std::vector<std::string> packages;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path().string());
  }
  ASSERT_EQ(packages.size(), 1u) << made.output;
  const std::string deb = packages.front();

  // dpkg's triggers refresh the menus and icon caches; the package adds no
  // scripts of its own.
  const ProcessResult control = run_process({"dpkg-deb", "--info", deb});
  ASSERT_TRUE(control.ok()) << control.errors;
  for (const std::string script : {"preinst", "postinst", "prerm", "postrm"}) {
    EXPECT_EQ(control.output.find(script), std::string::npos) << control.output;
  }
  const ProcessResult depends = run_process({"dpkg-deb", "--field", deb, "Depends"});
  ASSERT_TRUE(depends.ok()) << depends.errors;
  for (const std::string package : {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libpulse0"}) {
    EXPECT_NE(depends.output.find(package + " "), std::string::npos) << depends.output;
  }
  EXPECT_EQ(depends.output.find("onnxruntime"), std::string::npos) << depends.output;

  // Exactly the install tree, under /usr.
  const ProcessResult unpacked = run_process({"dpkg-deb", "--extract", deb, out / "unpacked"});
  ASSERT_TRUE(unpacked.ok()) << unpacked.errors;
  EXPECT_EQ(files_below(out / "unpacked"), files_below(root.path()));
}

}  // namespace
}  // namespace rara::testing
