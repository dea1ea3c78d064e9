// The install tree as a package puts it under /usr: its files and icons, its
// desktop entry and AppStream metadata as the validators see them, the
// installed program started without the build folder, and the Debian package
// with its documents as Debian's policy checker sees it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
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
           "share/icons/hicolor/scalable/apps/" + id + ".svg", "share/doc/zuna-meetings/copyright",
           "share/doc/zuna-meetings/changelog.gz", "share/man/man1/zuna-meetings.1.gz",
           "share/lintian/overrides/zuna-meetings"}) {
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

// What `readelf <option>` prints about `file` ("" when it fails).
std::string readelf(const std::string& option, const std::string& file) {
  const ProcessResult shown = run_process({"readelf", "--wide", option, file});
  EXPECT_TRUE(shown.ok()) << shown.errors;
  return shown.output;
}

// The printable run of bytes around `at` in `bytes`, as `strings` shows it.
std::string printable_run(const std::string& bytes, std::size_t at) {
  if (at >= bytes.size()) return "";
  auto printable = [&](std::size_t i) {
    return std::isprint(static_cast<unsigned char>(bytes[i]));
  };
  std::size_t begin = at, end = at;
  while (begin > 0 && printable(begin - 1)) --begin;
  while (end < bytes.size() && printable(end)) ++end;
  return bytes.substr(begin, end - begin);
}

// The program is hardened as Debian builds its own packages, and a release
// build names no folder of the machine that built it (assertion messages of
// the libraries it compiles in would otherwise carry them).
TEST_F(InstallTree, ProgramIsHardenedAndNamesNoFolderOfTheBuildMachine) {
  const std::string program = usr("bin/zuna-meetings");
  EXPECT_THAT(readelf("--file-header", program), ::testing::HasSubstr("DYN (Position-Independent"));
  EXPECT_THAT(readelf("--program-headers", program), ::testing::HasSubstr("GNU_RELRO"));
  const std::string dynamic = readelf("--dynamic", program);
  for (const std::string flag : {"NOW", "PIE"}) {
    EXPECT_THAT(dynamic, ::testing::ContainsRegex("\\(FLAGS_1\\) +Flags:( [A-Z_]+)* " + flag))
        << dynamic;
  }
  const std::string symbols = readelf("--dyn-syms", program);
  EXPECT_THAT(symbols, ::testing::HasSubstr(" __stack_chk_fail@"));

  if (!ZUNA_RELEASE_HARDENING) {
    GTEST_SKIP() << "checked functions and relative file names come with release builds";
  }
  EXPECT_THAT(symbols, ::testing::ContainsRegex(" __[a-z]+_chk@"));
  const std::string bytes = read_text_file(program);
  ASSERT_FALSE(bytes.empty());
  for (const std::string folder : {ZUNA_SOURCE_DIR, ZUNA_BINARY_DIR}) {
    const std::size_t at = bytes.find(folder);
    EXPECT_EQ(at, std::string::npos) << folder << " in \"" << printable_run(bytes, at) << "\"";
  }
}

TEST_F(InstallTree, DesktopEntryAndMetadataPassTheirValidators) {
  // Not even a hint: one with two main categories shows the program twice in
  // some menus.
  const ProcessResult entry = run_process({"desktop-file-validate", desktop_file()});
  EXPECT_TRUE(entry.ok()) << entry.output << entry.errors;
  EXPECT_EQ(entry.output, "");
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

// The paragraphs of a control-style file: field name to value, continuation
// lines joined with "\n". A line that is neither a field nor a continuation
// is kept under the name "!".
using Paragraph = std::map<std::string, std::string>;
std::vector<Paragraph> control_paragraphs(const std::string& text) {
  std::vector<Paragraph> paragraphs(1);
  std::istringstream in(text);
  std::string field;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      if (!paragraphs.back().empty()) paragraphs.emplace_back();
    } else if (line.starts_with(' ') && !field.empty()) {
      paragraphs.back()[field] += "\n" + line.substr(1);
    } else if (const auto colon = line.find(": ");
               colon != std::string::npos && line.find(' ') > colon) {
      field = line.substr(0, colon);
      paragraphs.back()[field] = line.substr(colon + 2);
    } else {
      paragraphs.back()["!"] += line;
    }
  }
  if (paragraphs.back().empty()) paragraphs.pop_back();
  return paragraphs;
}

TEST_F(InstallTree, CopyrightFileIsMachineReadableAndNamesEveryLicenceItUses) {
  const std::vector<Paragraph> paragraphs =
      control_paragraphs(read_text_file(usr("share/doc/zuna-meetings/copyright")));
  ASSERT_GE(paragraphs.size(), 3u);
  EXPECT_EQ(paragraphs[0].at("Format"),
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  // Our own code comes first and says that it has no licence yet.
  EXPECT_EQ(paragraphs[1].at("Files"), "*");
  EXPECT_THAT(paragraphs[1].at("License"), ::testing::HasSubstr("No licence has been chosen"));

  std::set<std::string> defined, used;
  for (const Paragraph& p : paragraphs) {
    EXPECT_FALSE(p.contains("!")) << p.at("!");
    if (!p.contains("License")) continue;
    const std::string& licence = p.at("License");
    const std::string names = licence.substr(0, licence.find('\n'));
    const bool has_text = names.size() < licence.size();
    if (!p.contains("Files")) {
      EXPECT_TRUE(has_text) << names;
      EXPECT_TRUE(defined.insert(names).second) << names << " is defined twice";
      continue;
    }
    EXPECT_TRUE(p.contains("Copyright")) << p.at("Files");
    if (has_text) continue;
    std::istringstream words(names);
    for (std::string word; words >> word;) {
      if (word != "and" && word != "or") used.insert(word);
    }
  }
  for (const std::string& name : used) EXPECT_TRUE(defined.contains(name)) << name;
}

// What the build hands the copyright file's generator: the parts of others'
// code the program is built with (copyright-inputs.json) and the npm packages
// of its page (page-packages.json).
nlohmann::json build_list(const std::string& name) {
  return nlohmann::json::parse(
      read_text_file(std::string(ZUNA_BINARY_DIR) + "/packaging/linux/" + name));
}

// The names the build gives the parts of others' code in the program: static
// archives by file name, header packages by target, npm packages by name.
std::vector<std::string> parts_of_the_build() {
  const nlohmann::json inputs = build_list("copyright-inputs.json");
  std::vector<std::string> parts;
  for (const auto& archive : inputs.at("archives"))
    parts.push_back(std::filesystem::path(archive.get<std::string>()).filename());
  for (const auto& headers : inputs.at("headers")) parts.push_back(headers.at("target"));
  for (const auto& package : build_list("page-packages.json")) parts.push_back(package.at("name"));
  return parts;
}

// A paragraph names a part when its Comment has the part's name as a word.
bool names(const Paragraph& p, const std::string& part) {
  if (!p.contains("Comment")) return false;
  std::istringstream words(p.at("Comment"));
  for (std::string word; words >> word;) {
    while (!word.empty() && std::string_view(",.;:").find(word.back()) != std::string::npos)
      word.pop_back();
    if (word == part) return true;
  }
  return false;
}

TEST_F(InstallTree, CopyrightFileHasAParagraphForEveryPartOfOthersCodeInTheProgram) {
  const std::vector<std::string> parts = parts_of_the_build();
  // The build's lists are read, not assumed: these are always among them.
  EXPECT_THAT(parts, ::testing::IsSupersetOf({"libwhisper.a", "libggml-base.a", "libggml-cpu.a",
                                              "libgomp.a", "nlohmann_json::nlohmann_json",
                                              "onnxruntime", "react", "tailwindcss"}));
  const std::vector<Paragraph> paragraphs =
      control_paragraphs(read_text_file(usr("share/doc/zuna-meetings/copyright")));
  std::map<std::string, std::string> standalone;  // licence name to its text
  for (const Paragraph& p : paragraphs) {
    if (p.contains("License") && !p.contains("Files")) {
      const std::string& licence = p.at("License");
      standalone[licence.substr(0, licence.find('\n'))] = licence;
    }
  }
  auto paragraph_of = [&](const std::string& part) -> const Paragraph* {
    for (const Paragraph& p : paragraphs) {
      if (p.contains("Files") && names(p, part)) return &p;
    }
    return nullptr;
  };
  for (const std::string& part : parts) {
    const Paragraph* p = paragraph_of(part);
    ASSERT_NE(p, nullptr) << part << " is built into the program but no paragraph names it";
    EXPECT_TRUE(p->contains("Copyright") && p->contains("License")) << part;
  }

  // Each comes with its holders and its licence's text, inline or referred to.
  const struct {
    std::string part, holder, licence_text;
  } expected[] = {
      {"libwhisper.a", "ggml authors", "Permission is hereby granted"},
      {"libgomp.a", "Free Software Foundation", "GCC RUNTIME LIBRARY EXCEPTION"},
      {"libgomp.a", "Free Software Foundation", "/usr/share/common-licenses/GPL-3"},
      {"nlohmann_json::nlohmann_json", "Niels Lohmann", "Permission is hereby granted"},
      {"onnxruntime", "Microsoft Corporation", "Permission is hereby granted"},
  };
  for (const auto& e : expected) {
    const Paragraph* p = paragraph_of(e.part);
    ASSERT_NE(p, nullptr) << e.part;
    EXPECT_THAT(p->at("Copyright"), ::testing::HasSubstr(e.holder)) << e.part;
    const std::string& licence = p->at("License");
    const std::string text =
        licence.find('\n') == std::string::npos ? standalone[licence] : licence;
    EXPECT_THAT(text, ::testing::HasSubstr(e.licence_text)) << e.part;
  }
}

// The generator stops rather than write a copyright file that leaves out a
// part of the build.
TEST(CopyrightGenerator, RefusesAPartOfTheBuildThatNoParagraphCovers) {
  const struct {
    std::string list, name;
    nlohmann::json part;
  } cases[] = {
      {"archives", "libmystery.a", "/opt/mystery/lib/libmystery.a"},
      {"headers", "Mystery::headers", {{"target", "Mystery::headers"}, {"include", {"/opt"}}}},
  };
  for (const auto& c : cases) {
    TempDir dir{"zuna-copyright"};
    nlohmann::json inputs = build_list("copyright-inputs.json");
    inputs.at(c.list).push_back(c.part);
    const std::string inputs_file = dir / "inputs.json";
    std::ofstream(inputs_file) << inputs.dump();
    const std::string out = dir / "copyright";
    const ProcessResult made = run_process(
        {ZUNA_NODE_COMMAND, std::string(ZUNA_SOURCE_DIR) + "/packaging/linux/copyright.mjs",
         "--inputs", inputs_file, "--out", out});
    EXPECT_FALSE(made.ok()) << c.name;
    EXPECT_THAT(made.errors, ::testing::HasSubstr("the program is built with " + c.name +
                                                  ", which no paragraph of the copyright file"))
        << made.errors;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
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

// The Debian package of the build folder (the program is not built again),
// built into `out`; "" when cpack failed.
std::string build_package(const TempDir& out) {
  const ProcessResult made =
      run_process({ZUNA_CPACK_COMMAND, "-G", "DEB", "--config",
                   std::string(ZUNA_BINARY_DIR) + "/CPackConfig.cmake", "-B", out.path().string()},
                  {}, std::chrono::seconds(150));
  EXPECT_TRUE(made.ok()) << made.output << made.errors;
  std::vector<std::string> packages;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path().string());
  }
  EXPECT_EQ(packages.size(), 1u) << made.output;
  return packages.size() == 1 ? packages.front() : "";
}

// The version floor of `package` in a Depends field ("" when unversioned,
// none when the package is not named).
std::optional<std::string> depends_floor(const std::string& depends, const std::string& package) {
  std::istringstream in(depends);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::istringstream words(item);
    std::string name, relation, version;
    words >> name >> relation >> version;
    if (name != package) continue;
    if (relation != "(>=") return "";
    return version.substr(0, version.find(')'));
  }
  return std::nullopt;
}

// Lintian's findings on `deb` that are errors or warnings, or overridden
// ("O:" lines), or about an override that matches nothing any more, or about
// hardening that a binary lacks (those only inform).
std::vector<std::string> lintian_findings(const std::string& deb) {
  // Judged by the report, which shows overridden findings too (lintian's exit
  // status would count those as failures) and informational ones, where a
  // stale override is reported. Spelling in binaries is left out: it only
  // ever informs, and reading every string of the runtime library is the
  // slowest part of the run.
  const ProcessResult lint = run_process({"lintian", "--fail-on", "none", "--display-info",
                                          "--show-overrides", "-X", "binaries/spelling", deb},
                                         {}, std::chrono::seconds(180));
  EXPECT_TRUE(lint.ok()) << lint.output << lint.errors;
  std::vector<std::string> findings;
  std::istringstream lines(lint.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("E: ") || line.starts_with("W: ") || line.starts_with("O: ") ||
        line.find("unused-override") != std::string::npos ||
        line.find("mismatched-override") != std::string::npos ||
        line.find(": hardening-") != std::string::npos)
      findings.push_back(line);
  }
  return findings;
}

// One package build serves every check of the package: it is the slowest
// step of these tests.
TEST_F(InstallTree, DebianPackageCarriesTheSameTreeWithComputedDependsAndPassesLintian) {
  TempDir out{"zuna-deb"};
  const std::string deb = build_package(out);
  ASSERT_FALSE(deb.empty());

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
  // Debian's libsoup 3 symbols still carry libsoup 2.4's versions; the floor
  // is one of libsoup 3's own.
  EXPECT_THAT(depends_floor(depends.output, "libsoup-3.0-0"),
              ::testing::Optional(::testing::StartsWith("3.")))
      << depends.output;
  // The HTTP client refuses to run without the protocol options of 7.85.0.
  EXPECT_EQ(depends_floor(depends.output, "libcurl4"), "7.85.0") << depends.output;

  // Exactly the install tree, under /usr.
  const ProcessResult unpacked = run_process({"dpkg-deb", "--extract", deb, out / "unpacked"});
  ASSERT_TRUE(unpacked.ok()) << unpacked.errors;
  EXPECT_EQ(files_below(out / "unpacked"), files_below(root.path()));

  // No error, warning or missing hardening; overridden only what ONNX
  // Runtime's own build links into the library we ship.
  const std::string runtime = " [usr/lib/zuna-meetings/libonnxruntime.so.1]";
  EXPECT_THAT(lintian_findings(deb), ::testing::UnorderedElementsAre(
                                         "O: zuna-meetings: embedded-library curl" + runtime,
                                         "O: zuna-meetings: embedded-library mbedtls" + runtime));
}

}  // namespace
}  // namespace rara::testing
