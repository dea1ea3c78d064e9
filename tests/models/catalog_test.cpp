/*
 * Checks how the model catalogue is looked up: by id, by encoder directory and by path to the
 * weights file. The first test ties ids to positions in the table, the second walks the rows and
 * derives each name from its id, and the third joins a models directory with a catalogued file
 * name.
 */
#include "models/catalog.hpp"

#include <gtest/gtest.h>

#include <set>

namespace rara::models::manager {
namespace {

TEST(Catalog, FindsOnlyExactIds) {
  ASSERT_NE(find_catalog_model("tiny"), nullptr);
  // Addresses are compared, so the lookup has to return the row in the table and not a copy.
  EXPECT_EQ(find_catalog_model("tiny"), &MODEL_CATALOG[0]);
  EXPECT_EQ(find_catalog_model("large-v3"), &MODEL_CATALOG[5]);
  for (std::string_view miss :
       {"Tiny", "tiny ", " tiny", "", "large", "large-v3-", "ggml-tiny.bin"})
    EXPECT_EQ(find_catalog_model(miss), nullptr) << '"' << miss << '"';
}

TEST(Catalog, RowsFollowTheirNamingRules) {
  std::set<std::string_view> ids, files;
  for (const auto& row : MODEL_CATALOG) {
    EXPECT_EQ(row.file, "ggml-" + std::string(row.id) + ".bin");
    ASSERT_TRUE(row.encoder.has_value()) << row.id;
    EXPECT_EQ(row.encoder->encoder_dir,
              "ggml-" + std::string(row.encoder->encoder_id) + "-encoder.mlmodelc");
    // Rows can share an encoder, so the encoder's id must be a model id too, and both rows must
    // give one archive size.
    const auto* owner = find_catalog_model(row.encoder->encoder_id);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->encoder->encoder_archive_bytes, row.encoder->encoder_archive_bytes);
    ids.insert(row.id);
    files.insert(row.file);
  }
  // Sets drop duplicates, so a repeated id would make this 11.
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(files.size(), 12u);
  std::vector<std::string_view> expected{
      "ggml-tiny-encoder.mlmodelc",           "ggml-base-encoder.mlmodelc",
      "ggml-small-encoder.mlmodelc",          "ggml-medium-encoder.mlmodelc",
      "ggml-large-v3-turbo-encoder.mlmodelc", "ggml-large-v3-encoder.mlmodelc"};
  // Twelve rows give six directories, and their order counts.
  EXPECT_EQ(distinct_encoder_dir_names(), expected);
}

// Any state with a `models_dir` member will do in place of a path.
struct FakeState {
  std::filesystem::path models_dir;
};

TEST(Catalog, WeightsPathJoinsTheCatalogueFileName) {
  EXPECT_EQ(model_weights_path(std::filesystem::path("/data/models"), "small-q5_1"),
            std::optional<std::string>("/data/models/ggml-small-q5_1.bin"));
  EXPECT_EQ(model_weights_path(FakeState{"/data/models/"}, "base"),
            std::optional<std::string>("/data/models/ggml-base.bin"));
  EXPECT_EQ(model_weights_path(std::filesystem::path("/data"), "../etc/passwd"), std::nullopt);
  // A directory name that is not UTF-8 is carried over with U+FFFD.
  EXPECT_EQ(model_weights_path(std::filesystem::path("/d\xff"
                                                     "x"),
                               "tiny"),
            std::optional<std::string>("/d\xEF\xBF\xBDx/ggml-tiny.bin"));
}

}  // namespace
}  // namespace rara::models::manager
