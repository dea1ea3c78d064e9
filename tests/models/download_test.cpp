/*
 * Runs the download command against a loopback server and checks what it leaves behind: the
 * weights file, the marker beside it, the progress events and the probe starts. A test builds its
 * own fixture, sets a route, may put an earlier file on disk and then calls the command. The file
 * and its marker carry the state from one attempt to the next: a partial file leads to a Range
 * request, a file of full size with a wrong header to a fetch from byte 0. Tests with two calls
 * depend on what the first one left.
 */
#include <gtest/gtest.h>

#include <future>

#include "core/log.hpp"
#include "models/commands.hpp"
#include "models/download_fixture.hpp"
#include "models/weights_status.hpp"
#include "support/file_modes.hpp"

namespace rara::models {
namespace {

using manager::WeightsStatus;
using test::DownloadFixture;
using test::kTinyQ5Path;
using test::read_file;
using test::valid_tiny_q5_body;

Json args_for(std::string_view id) { return Json{{"modelId", std::string(id)}}; }

// The body is one shared string of 29,300,000 bytes. Tests change the other fields of the returned
// reply to make the server drop, hold or chunk it.
testing::HttpReply serve_valid() {
  testing::HttpReply reply;
  reply.body = valid_tiny_q5_body();
  return reply;
}

// Every event of one download: downloadedBytes never goes down, the last
// one is the closing report of the whole file.
void expect_monotonic_progress(const DownloadFixture& f, std::uint64_t final_length) {
  auto events = f.progress();
  // `events.back()` below needs at least one event. A fatal assertion leaves only this helper, so
  // the calling test still goes on.
  ASSERT_FALSE(events.empty());
  std::uint64_t previous = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.payload.at("modelId"), "tiny-q5_1");
    EXPECT_EQ(e.payload.at("phase"), "weights");
    auto downloaded = e.payload.at("downloadedBytes").get<std::uint64_t>();
    // Equal counts pass, because the closing report may repeat the count of the event before it.
    EXPECT_GE(downloaded, previous);
    previous = downloaded;
  }
  EXPECT_EQ(events.back().payload.at("downloadedBytes"), final_length);
  // The closing report names a total even when the server declared none, since the length is known
  // by then.
  EXPECT_EQ(events.back().payload.at("totalBytes"), final_length);
}

TEST(Download, FreshDownloadWritesValidatesAndStartsTheProbe) {
  DownloadFixture f;
  f.server.route(std::string(kTinyQ5Path), serve_valid());
  log::CaptureSink logs(log::Level::Info);

  auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));

  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
  // The marker stands for an unfinished transfer. Left behind, it would make the next call ask the
  // server again for a file that is whole.
  EXPECT_FALSE(std::filesystem::exists(manager::partial_marker_path(f.weights())));
  EXPECT_EQ(rara::testing::mode_of(f.models_dir), 0700);
  EXPECT_EQ(rara::testing::mode_of(f.weights()), 0600);
  auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kTinyQ5Path);
  // Nothing was on disk, so there is no byte to resume from.
  EXPECT_EQ(requests[0].header_count("Range"), 0u);

  const std::uint64_t length = valid_tiny_q5_body()->size();
  auto events = f.progress();
  // The dumped text is compared, which fixes the order of the keys as well as their values.
  EXPECT_EQ(json::dump(events.front().payload),
            "{\"modelId\":\"tiny-q5_1\",\"phase\":\"weights\",\"downloadedBytes\":0,"
            "\"totalBytes\":" +
                std::to_string(length) + "}");
  // One at the head, one per whole percent at most, one closing report.
  EXPECT_LE(events.size(), 102u);
  expect_monotonic_progress(f, length);

  EXPECT_EQ(f.probe.started(), std::vector<std::string>{"tiny-q5_1"});
  EXPECT_TRUE(logs.contains(log::Level::Info, "models: downloading `tiny-q5_1`"));
  EXPECT_TRUE(
      logs.contains(log::Level::Info, "models: `tiny-q5_1` download complete (29300000 bytes)"));
  // The entry must go when the command ends, or the model's next download would be refused as
  // already in progress.
  EXPECT_EQ(f.downloads.size(), 0u);
  EXPECT_EQ(manager::weights_status(f.models_dir, "tiny-q5_1")->state,
            WeightsStatus::State::Complete);
}

TEST(Download, PartialFileIsResumedWithOneRangeHeader) {
  DownloadFixture f;
  f.server.route(std::string(kTinyQ5Path), serve_valid());
  // 10,000,000 bytes are below the threshold of 29,255,270, so the file counts as partial without
  // a marker.
  f.write_prefix(10'000'000);

  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
  auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header_count("Range"), 1u);
  // Offsets start at 0: the bytes on disk are 0 to 9,999,999, so the first missing one has the
  // file's size as its number.
  EXPECT_EQ(requests[0].header("Range"), "bytes=10000000-");
  auto first = f.progress().front().payload;
  // Progress counts the whole file and not this transfer: it starts at 10,000,000 of 29,300,000,
  // not at 0 of the 19,300,000 still to come.
  EXPECT_EQ(first.at("downloadedBytes"), 10'000'000u);
  EXPECT_EQ(first.at("totalBytes"), valid_tiny_q5_body()->size());
  expect_monotonic_progress(f, valid_tiny_q5_body()->size());
}

TEST(Download, ResumeAnsweredWithTheWholeFileRewritesFromByteZero) {
  DownloadFixture f;
  auto reply = serve_valid();
  reply.honour_range = false;
  f.server.route(std::string(kTinyQ5Path), reply);
  // The filler differs from the real body, so a kept prefix would show. Appending the answer would
  // give 34,300,000 bytes.
  test::write_file(f.weights(), std::string(5'000'000, 'x'));

  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  EXPECT_EQ(f.server.requests().at(0).header("Range"), "bytes=5000000-");
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
}

TEST(Download, PartialAnswerIsAppendedOnlyWhenItStartsAtTheRequestedByte) {
  const std::uint64_t length = valid_tiny_q5_body()->size();
  struct Case {
    const char* name;
    std::string content_range;
    bool succeeds;
  };
  const Case cases[] = {
      // Bytes from elsewhere would be spliced in at the wrong place.
      {"starts later", "bytes 6000000-" + std::to_string(length - 1) + "/" + std::to_string(length),
       false},
      {"starts earlier", "bytes 10-" + std::to_string(length - 1) + "/" + std::to_string(length),
       false},
      {"unparsable", "pages 1-2", false},
      // The whole file from byte 0 is written like a 200.
      {"starts at zero", "bytes 0-" + std::to_string(length - 1) + "/" + std::to_string(length),
       true},
  };
  for (const auto& c : cases) {
    DownloadFixture f;
    testing::HttpReply reply = serve_valid();
    reply.status = 206;
    // The server sends its whole body whatever was asked for. Only the status and the
    // Content-Range header tell the client where the bytes belong.
    reply.honour_range = false;
    reply.content_range = c.content_range;
    f.server.route(std::string(kTinyQ5Path), reply);
    f.write_prefix(5'000'000);

    auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
    EXPECT_EQ(answer.has_value(), c.succeeds) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body()) << c.name;
    } else {
      // A refused answer may neither append to the 5,000,000 bytes on disk nor cut them, so that a
      // later attempt can still resume from them.
      EXPECT_EQ(read_file(f.weights()), valid_tiny_q5_body()->substr(0, 5'000'000)) << c.name;
      EXPECT_NE(answer.error().find("range request for byte 5000000 with " + c.content_range),
                std::string::npos)
          << answer.error();
      EXPECT_TRUE(f.probe.started().empty());
    }
  }
}

TEST(Download, ErrorStatusesLeaveTheFileUntouchedAndFreeTheKey) {
  // A 416 is a plain failure here, unlike in the test of the marked whole file, where it confirms
  // that nothing is missing.
  for (unsigned status : {404u, 416u, 500u}) {
    DownloadFixture f;
    f.server.route(std::string(kTinyQ5Path), testing::HttpReply::with_body("nope", status));
    f.write_prefix(1'000'000);

    auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error(), "download failed with HTTP status " + std::to_string(status));
    EXPECT_EQ(read_file(f.weights()), valid_tiny_q5_body()->substr(0, 1'000'000));
    // No part of the model arrived, so the failed request may not mark the file either.
    EXPECT_FALSE(std::filesystem::exists(manager::partial_marker_path(f.weights())));
    EXPECT_EQ(f.downloads.size(), 0u);
    EXPECT_TRUE(f.probe.started().empty());
    // Even the event at the head waits for a usable answer. A refused request reports no progress,
    // although 1,000,000 bytes are on disk.
    EXPECT_TRUE(f.progress().empty());
  }
}

TEST(Download, ShortBodyFailsValidationAndIsResumedNextTime) {
  DownloadFixture f;
  // The reply ends normally after 3,000,000 bytes, so it is the size check that fails and not the
  // transfer.
  f.server.route(std::string(kTinyQ5Path),
                 testing::HttpReply::with_body(valid_tiny_q5_body()->substr(0, 3'000'000)));
  auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
  ASSERT_FALSE(answer);
  // The expected size is the catalogue's approximate one. A file passes from nine tenths of it:
  // 0.9 * 32,505,856 gives the threshold of 29,255,270.
  EXPECT_EQ(answer.error(),
            "model file failed validation: downloaded 3000000 bytes, expected about 32505856 "
            "\u2014 partial kept for resume");
  EXPECT_EQ(std::filesystem::file_size(f.weights()), 3'000'000u);
  EXPECT_TRUE(f.probe.started().empty());

  f.server.route(std::string(kTinyQ5Path), serve_valid());
  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  // The server's list still holds the first attempt's request, so the resumed one is the last.
  EXPECT_EQ(f.server.requests().back().header("Range"), "bytes=3000000-");
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
}

TEST(Download, ConnectionDroppedPastNinetyPercentStaysPartialAndResumes) {
  DownloadFixture f;
  auto dropping = serve_valid();
  dropping.drop_after = 29'280'000;  // past the completeness threshold
  f.server.route(std::string(kTinyQ5Path), dropping);

  auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(std::filesystem::file_size(f.weights()), 29'280'000u);
  auto status = manager::weights_status(f.models_dir, "tiny-q5_1");
  ASSERT_TRUE(status);
  // 29,280,000 bytes are over the threshold of 29,255,270, so the size alone would make this
  // Complete. The break has to be remembered in another way, which is what the marker file is for.
  EXPECT_EQ(status->state, WeightsStatus::State::Partial);
  EXPECT_EQ(f.downloads.size(), 0u);

  f.server.route(std::string(kTinyQ5Path), serve_valid());
  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  // Only the last 20,000 bytes are asked for.
  EXPECT_EQ(f.server.requests().back().header("Range"), "bytes=29280000-");
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
  EXPECT_EQ(manager::weights_status(f.models_dir, "tiny-q5_1")->state,
            WeightsStatus::State::Complete);
}

TEST(Download, MarkedWholeFileAnswered416WithItsLengthIsAccepted) {
  // The transfer ended but the program stopped before the marker went away:
  // the server's 416 with our exact length says nothing is missing.
  DownloadFixture f;
  f.server.route(std::string(kTinyQ5Path), serve_valid());
  f.write_prefix(valid_tiny_q5_body()->size());
  // The marker is empty because its presence is what counts. Without it, a file of this size with
  // the right header would be skipped and no request sent.
  test::write_file(manager::partial_marker_path(f.weights()), "");

  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  // The last byte is number 29,299,999, so this range starts just past the end and the server has
  // nothing to send.
  EXPECT_EQ(f.server.requests().at(0).header("Range"), "bytes=29300000-");
  EXPECT_FALSE(std::filesystem::exists(manager::partial_marker_path(f.weights())));
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
}

TEST(Download, APartialFileLongerThanTheServersStartsOverNextTime) {
  DownloadFixture f;
  f.server.route(std::string(kTinyQ5Path), serve_valid());
  // At 29,305,000 bytes the file is longer than the server's 29,300,000, so the length in the 416
  // does not match it and cannot confirm it.
  test::write_file(f.weights(), std::string(valid_tiny_q5_body()->size() + 5000, 'x'));
  test::write_file(manager::partial_marker_path(f.weights()), "");

  EXPECT_EQ(commands::download_model(f.context, args_for("tiny-q5_1")).error(),
            "download failed with HTTP status 416");
  // The second call must not ask from byte 29,305,000 again, or it would end in the same 416.
  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
  EXPECT_EQ(manager::weights_status(f.models_dir, "tiny-q5_1")->state,
            WeightsStatus::State::Complete);
}

TEST(Download, SecondDownloadOfTheSameModelIsRefusedWhileTheFirstRuns) {
  DownloadFixture f;
  auto held = serve_valid();
  // The server stops after 1,000,000 bytes until it is released, which keeps the first download
  // running for as long as the test needs.
  held.hold_after = 1'000'000;
  f.server.route(std::string(kTinyQ5Path), held);

  // The command returns only when its transfer ends, so the first one needs a thread of its own.
  auto first = std::async(std::launch::async, [&] {
    return commands::download_model(f.context, args_for("tiny-q5_1"));
  });
  // Once the server holds the body, the first download has surely taken its key. Without this wait
  // the second call could get in first.
  ASSERT_TRUE(f.server.wait_until_held());
  auto second = commands::download_model(f.context, args_for("tiny-q5_1"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "download already in progress for model `tiny-q5_1`");
  // A different model is not held up by it.
  EXPECT_EQ(commands::download_model(f.context, args_for("base")).error(),
            "download failed with HTTP status 404");

  // This has to come before `first.get()`, which would otherwise wait on a transfer that the
  // server is holding back.
  f.server.release();
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
  EXPECT_EQ(f.downloads.size(), 0u);
  // The key is free again. The file is complete by now, so this call has nothing left to fetch.
  EXPECT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
}

TEST(Download, StalledTransferIsAbortedAndKeepsThePartialFile) {
  DownloadFixture f;
  // The fixture's client allows 30 seconds of low speed. This one gives up after a second below
  // 1000 bytes per second, which keeps the test short.
  platform::HttpClientOptions impatient;
  impatient.low_speed_limit_bytes = 1000;
  impatient.low_speed_window = std::chrono::seconds(1);
  impatient.test_only_plain_http_to_loopback = true;
  platform::HttpClient client(impatient);
  // Only the client is new. The directory, download set, events and probe are the fixture's, so
  // the checks on `f` see this download.
  ModelsContext context{f.models_dir, client, f.downloads, f.events, &f.probe, f.context.base_url};
  auto stalled = serve_valid();
  // The test never releases the server, so only the client's own limit can end the transfer.
  stalled.hold_after = 1000;
  f.server.route(std::string(kTinyQ5Path), stalled);

  auto answer = commands::download_model(context, args_for("tiny-q5_1"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(f.downloads.size(), 0u);
  EXPECT_EQ(std::filesystem::file_size(f.weights()), 1000u);
  EXPECT_EQ(manager::weights_status(f.models_dir, "tiny-q5_1")->state,
            WeightsStatus::State::Partial);
  // What stays behind for the next attempt is as private as a whole model.
  EXPECT_EQ(rara::testing::open_to_others(f.models_dir), std::vector<std::string>{});
}

TEST(Download, CompleteFileIsSkippedWithOneEvent) {
  DownloadFixture f;
  // 30,000,000 bytes are over the threshold and "GGUF" is an accepted header, as "lmgg" is. No
  // route is set, so a request by mistake would fail the command.
  test::write_sparse(f.weights(), 30'000'000, "GGUF");
  log::CaptureSink logs(log::Level::Info);

  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  EXPECT_TRUE(f.server.requests().empty());
  auto events = f.progress();
  ASSERT_EQ(events.size(), 1u);
  // Both numbers are the size on disk, not the catalogue's 32,505,856.
  EXPECT_EQ(json::dump(events[0].payload),
            "{\"modelId\":\"tiny-q5_1\",\"phase\":\"weights\",\"downloadedBytes\":30000000,"
            "\"totalBytes\":30000000}");
  EXPECT_TRUE(logs.contains(log::Level::Info,
                            "models: `tiny-q5_1` weights already complete, skipping download"));
  // The probe starts for a model that was already there, just as it does after a transfer.
  EXPECT_EQ(f.probe.started(), std::vector<std::string>{"tiny-q5_1"});
}

TEST(Download, CompleteSizedInvalidFileIsFetchedAgainFromByteZero) {
  DownloadFixture f;
  f.server.route(std::string(kTinyQ5Path), serve_valid());
  // Large enough to count as complete, but it begins like a web page and not like a model.
  test::write_sparse(f.weights(), 31'000'000, "<html>");
  log::CaptureSink logs(log::Level::Warn);

  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  // Resuming would keep the wrong first bytes, so the request must ask for the whole file.
  EXPECT_EQ(f.server.requests().at(0).header_count("Range"), 0u);
  EXPECT_EQ(read_file(f.weights()), *valid_tiny_q5_body());
  EXPECT_TRUE(logs.contains(log::Level::Warn,
                            "models: `tiny-q5_1` is complete-sized but fails magic validation "
                            "\u2014 restarting download"));
}

TEST(Download, DownloadedFileWithoutModelHeaderFailsAndIsRestartedNextTime) {
  DownloadFixture f;
  // The body has the full length but no model header, so it gets past the size check and fails the
  // next one.
  f.server.route(std::string(kTinyQ5Path),
                 testing::HttpReply::with_body(std::string(29'300'000, 'z')));
  auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "model file failed validation: missing GGML/GGUF magic number");
  // The state is Invalid and not Partial, and that decides the next attempt: a short file is
  // resumed, this one is fetched from byte 0.
  EXPECT_EQ(manager::weights_status(f.models_dir, "tiny-q5_1")->state,
            WeightsStatus::State::Invalid);

  f.server.route(std::string(kTinyQ5Path), serve_valid());
  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  EXPECT_EQ(f.server.requests().back().header_count("Range"), 0u);
}

TEST(Download, UndeclaredSizeReportsEveryEightMebibytes) {
  DownloadFixture f;
  auto chunked = serve_valid();
  // A chunked reply carries no length, so there is no percentage to report by and the steps are
  // counted in bytes.
  chunked.chunked = true;
  f.server.route(std::string(kTinyQ5Path), chunked);

  ASSERT_TRUE(commands::download_model(f.context, args_for("tiny-q5_1")));
  auto events = f.progress();
  // At the head, after 8, 16 and 24 MiB, then the closing report.
  ASSERT_EQ(events.size(), 5u);
  // The closing report is left out here: it has a total, which the helper checks below.
  for (std::size_t i = 0; i + 1 < events.size(); ++i)
    EXPECT_TRUE(events[i].payload.at("totalBytes").is_null());
  EXPECT_EQ(events[0].payload.at("downloadedBytes"), 0u);
  // A report comes with the block that crosses a step, so the count may lie a little above
  // 8,388,608, 16,777,216 or 25,165,824. The next step, 33,554,432, is past the end of the file.
  for (std::size_t i = 1; i <= 3; ++i)
    EXPECT_GE(events[i].payload.at("downloadedBytes").get<std::uint64_t>(), i * 8'388'608);
  expect_monotonic_progress(f, valid_tiny_q5_body()->size());
}

TEST(Download, RefusalsBeforeAnyWork) {
  DownloadFixture f;
  struct Case {
    Json args;
    std::string error;
  };
  // Ids match by exact case, and one that looks like a path is just another unknown id. A missing
  // key and a wrong type get different messages.
  const Case cases[] = {
      {args_for("Tiny"), "unknown model `Tiny` \u2014 not in the ggml catalog"},
      {args_for("../../etc/passwd"),
       "unknown model `../../etc/passwd` \u2014 not in the ggml catalog"},
      {Json::object(),
       "invalid args `modelId` for command `rara_download_model`: command rara_download_model "
       "missing required key modelId"},
      {Json{{"modelId", 5}},
       "invalid args `modelId` for command `rara_download_model`: invalid type: integer `5`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    auto answer = commands::download_model(f.context, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // The fixture only names this directory and does not create it, so its absence shows that the
  // refusal came before any work on disk.
  EXPECT_FALSE(std::filesystem::exists(f.models_dir));
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_TRUE(f.probe.started().empty());
}

TEST(Download, ProbeThatCannotStartIsOnlyLogged) {
  DownloadFixture f;
  // With a complete file on disk the command goes straight on to the probe and needs no server.
  test::write_sparse(f.weights(), 30'000'000, "lmgg");
  f.probe.refuse();
  log::CaptureSink logs(log::Level::Warn);
  auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
  // The weights are in place, so the command still succeeds. The probe's own error text appears
  // only in the warning.
  ASSERT_TRUE(answer);
  EXPECT_TRUE(logs.contains(log::Level::Warn,
                            "probe: could not be started after downloading `tiny-q5_1`: no weights "
                            "on disk for `tiny-q5_1`"));
}

TEST(Download, UnreachableServerIsAnHttpError) {
  DownloadFixture f;
  // Nothing is expected to listen on this port, so the connection itself fails and there is no
  // HTTP status to report.
  f.context.base_url = "http://127.0.0.1:1/models";
  auto answer = commands::download_model(f.context, args_for("tiny-q5_1"));
  ASSERT_FALSE(answer);
  // The wording is left open, and only an empty message would be wrong.
  EXPECT_FALSE(answer.error().empty());
  // A failed connection may not leave even an empty weights file behind.
  EXPECT_FALSE(std::filesystem::exists(f.weights()));
  EXPECT_EQ(f.downloads.size(), 0u);
}

}  // namespace
}  // namespace rara::models
