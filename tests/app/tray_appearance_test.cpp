/*
 * Pins down the tray's appearance as functions of a language and a depiction: the language read
 * from a tag or the environment, the texts and menu built from both, and the icon drawn from the
 * depiction alone. No tray or application is needed, since the results are plain values compared
 * with fixed expectations. The icon is checked twice, by totals over its pixels and by single
 * pixels at the borders of its shapes.
 */
#include "app/tray_appearance.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/tray_icon.hpp"

namespace rara::app::tray {
namespace {

// After trimming, two bytes decide: "deutsch" becomes "de" and matches, "d" is too short. The
// no-break spaces show that trimming goes beyond ASCII. An accented E takes up both bytes in
// UTF-8, so the following n is never looked at.
TEST(TrayLanguageFromTag, ReadsOnlyTheFirstTwoBytesAfterTrimming) {
  const std::vector<std::pair<std::string, std::optional<TrayLanguage>>> cases = {
      {"de", TrayLanguage::De},
      {" DE ", TrayLanguage::De},
      {"de_DE.UTF-8", TrayLanguage::De},
      {"De-at", TrayLanguage::De},
      {"deutsch", TrayLanguage::De},
      {"\u00a0de\u00a0", TrayLanguage::De},
      {"dexyz", TrayLanguage::De},
      {"en", TrayLanguage::En},
      {"EN-gb", TrayLanguage::En},
      {"English", TrayLanguage::En},
      {"ende", TrayLanguage::En},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"d", std::nullopt},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"fr_FR", std::nullopt},
      {"\u00c9n", std::nullopt},  // only ASCII letters are lower-cased
      {"\u00e9n", std::nullopt},
  };
  for (const auto& [tag, expected] : cases) {
    EXPECT_EQ(language_from_tag(tag), expected) << "tag '" << tag << "'";
  }
}

TEST(TrayLanguageFromEnvironment, FirstNonEmptyVariableDecides) {
  using Env = std::map<std::string, std::string>;
  // LC_ALL comes before LC_MESSAGES, and both before LANG. An empty value is passed over, but a
  // non-empty one that names no known language ends the search with English: LC_ALL "C" with a
  // German LANG gives En.
  const std::vector<std::pair<Env, TrayLanguage>> cases = {
      {{}, TrayLanguage::En},
      {{{"LANG", "de_DE.UTF-8"}}, TrayLanguage::De},
      {{{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, TrayLanguage::De},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, TrayLanguage::En},
      {{{"LC_MESSAGES", " en "}, {"LANG", "de"}}, TrayLanguage::En},
      {{{"LC_MESSAGES", "de_AT"}, {"LANG", "en_US"}}, TrayLanguage::De},
      {{{"LC_ALL", "   "}, {"LANG", "de"}}, TrayLanguage::En},   // white space decides
      {{{"LC_ALL", "\xff"}, {"LANG", "de"}}, TrayLanguage::De},  // not UTF-8: passed over
  };
  // Static, so the lambda can read it without a capture and stays convertible to a plain function
  // pointer. It points into `cases`, which outlives the calls, so the returned c_str() pointers
  // stay valid.
  static const Env* current = nullptr;
  for (const auto& [env, expected] : cases) {
    current = &env;
    auto lookup = [](const char* name) -> const char* {
      auto it = current->find(name);
      return it == current->end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(language_from_environment(lookup), expected);
  }
}

TEST(TrayTexts, TooltipsAndStatusLinesPerLanguageAndDepiction) {
  EXPECT_EQ(tooltip(TrayLanguage::En, TrayDepiction::Idle), "zuna Meetings \u2014 not recording");
  EXPECT_EQ(tooltip(TrayLanguage::De, TrayDepiction::Finishing),
            "zuna Meetings \u2014 keine Aufnahme, Transkript wird fertiggestellt");
  EXPECT_EQ(tooltip(TrayLanguage::De, TrayDepiction::Recording), "zuna Meetings \u2014 AUFNAHME");
  EXPECT_EQ(status_line(TrayLanguage::En, TrayDepiction::Finishing),
            "Not recording \u2014 still transcribing this meeting");
  EXPECT_EQ(status_line(TrayLanguage::En, TrayDepiction::Recording),
            "RECORDING \u2014 audio is being captured");
  EXPECT_EQ(status_line(TrayLanguage::De, TrayDepiction::Idle), "Keine Aufnahme");
}

TEST(TrayMenu, ObjectionEnabledOnlyWhileSomethingIsDepicted) {
  // The objection entry is enabled in Finishing as well as Recording, because a transcript that
  // can be discarded still exists then. The status entry stays disabled in all three.
  for (auto depiction : {TrayDepiction::Idle, TrayDepiction::Finishing, TrayDepiction::Recording}) {
    TrayMenu menu = build_menu(depiction, TrayLanguage::De);
    ASSERT_EQ(menu.items.size(), 4u);
    EXPECT_EQ(menu.items[0],
              (MenuItem{false, "rara_tray_status",
                        std::string(status_line(TrayLanguage::De, depiction)), false}));
    EXPECT_TRUE(menu.items[1].separator);
    EXPECT_EQ(menu.items[2], (MenuItem{false, "rara_tray_show", "zuna Meetings anzeigen", true}));
    EXPECT_EQ(menu.items[3], (MenuItem{false, "rara_tray_object",
                                       "Einspruch \u2014 Sitzung beenden und Transkript verwerfen",
                                       depiction != TrayDepiction::Idle}));
  }
  EXPECT_EQ(build_menu(TrayDepiction::Idle, TrayLanguage::En).items[3].text,
            "Object \u2014 end the session and discard the transcript");
}

// Plain ints take the expected literals directly, and the defaulted comparison lets a whole pixel
// be checked at once.
struct Pixel {
  int r, g, b, a;
  bool operator==(const Pixel&) const = default;
};

// Rows follow one another with four bytes per pixel, red first. Pixel (15, 4) starts at (4 * 32 +
// 15) * 4 = 572 and has its alpha at 575. The width is fixed at 32 and nothing is range-checked,
// so x and y must lie in 0 to 31.
Pixel at(const IconImage& image, int x, int y) {
  std::size_t i = static_cast<std::size_t>(y * 32 + x) * 4;
  return {image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]};
}

TEST(TrayIcon, PixelStatisticsOfEachDepiction) {
  struct Expected {
    TrayDepiction depiction;
    int visible, opaque, alpha_sum;
  };
  // Visible minus opaque is the number of soft edge pixels: 120 for Idle, 92 for Finishing and 64
  // for Recording. The alpha sum also catches a changed edge that leaves both counts alone.
  for (const Expected& e : {Expected{TrayDepiction::Idle, 256, 136, 50688},
                            Expected{TrayDepiction::Finishing, 380, 288, 85296},
                            Expected{TrayDepiction::Recording, 448, 384, 106272}}) {
    IconImage image = render_icon(e.depiction);
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    int visible = 0, opaque = 0, sum = 0;
    for (int i = 0; i < 32 * 32; ++i) {
      int a = image.rgba[i * 4 + 3];
      visible += a > 0;
      opaque += a == 255;
      sum += a;
    }
    EXPECT_EQ(visible, e.visible) << depiction_name(e.depiction);
    EXPECT_EQ(opaque, e.opaque) << depiction_name(e.depiction);
    EXPECT_EQ(sum, e.alpha_sum) << depiction_name(e.depiction);
  }
}

TEST(TrayIcon, ChosenPixels) {
  IconImage idle = render_icon(TrayDepiction::Idle);
  IconImage finishing = render_icon(TrayDepiction::Finishing);
  IconImage recording = render_icon(TrayDepiction::Recording);
  // The outer rim is common to the three icons: an empty corner, then column 15 going from half
  // transparent in row 4 to solid in rows 5 and 6.
  for (const IconImage* image : {&idle, &finishing, &recording}) {
    EXPECT_EQ(at(*image, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(*image, 15, 4).a, 130);
    EXPECT_EQ(at(*image, 15, 5).a, 255);
    EXPECT_EQ(at(*image, 15, 6).a, 255);
  }
  // An even width has no middle pixel, so the two pixels on either side of the centre are checked.
  // Only Recording is filled there.
  EXPECT_EQ(at(recording, 15, 15), (Pixel{225, 29, 72, 255}));
  EXPECT_EQ(at(recording, 16, 16), (Pixel{225, 29, 72, 255}));
  EXPECT_EQ(at(idle, 15, 15), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(finishing, 16, 16), (Pixel{0, 0, 0, 0}));
  // Going inwards along column 15, Idle already fades at row 7 where the others are solid.
  // Finishing carries colour down to row 10 and is empty at row 11, while Recording stays solid
  // into its centre.
  EXPECT_EQ(at(idle, 15, 7), (Pixel{0, 0, 0, 177}));
  EXPECT_EQ(at(finishing, 15, 7).a, 255);
  EXPECT_EQ(at(recording, 15, 7).a, 255);
  EXPECT_EQ(at(finishing, 15, 10), (Pixel{217, 119, 6, 230}));
  EXPECT_EQ(at(idle, 15, 11).a, 0);
  EXPECT_EQ(at(finishing, 15, 11).a, 0);
  EXPECT_EQ(at(recording, 15, 11), (Pixel{225, 29, 72, 255}));
}

}  // namespace
}  // namespace rara::app::tray
