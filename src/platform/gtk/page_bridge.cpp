/*
 * Turns messages posted by the page into actions, and answers and events into scripts run in the
 * page. on_message filters by origin, key, kind and id, then dispatches a command, records a
 * listener or close interception, or posts a window destruction to the main thread. Outgoing
 * messages pass through deliver, which queues them under the mutex and posts one drain for the
 * whole batch. Each message is tied to a generation that reset_page raises, so late ones are
 * dropped. The object must be owned by a shared_ptr, because responders and posted work take their
 * references from it.
 */
#include "platform/gtk/page_bridge.hpp"

#include <atomic>
#include <cstdio>

#include "config/asset_server.hpp"
#include "core/log.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/page_message.hpp"
#include "platform/random.hpp"

namespace rara::platform::gtk {
namespace {

constexpr std::string_view kLogTarget = "zuna_rara_lib::webview";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continues after the inserted text, so a replacement that contains the searched text is not
    // replaced again.
    at += to.size();
  }
  return text;
}

// A message member of the expected type, or nothing.
const Json* member(const Json& message, const char* key) {
  const auto it = message.find(key);
  return it == message.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& message, const char* key) {
  const Json* v = member(message, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// 128 random bits as hex.
std::string new_key() {
  // Two zero-padded groups of 16 hex digits and the terminating zero: 16 + 16 + 1 = 33.
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(platform::random_u64()),
                static_cast<unsigned long long>(platform::random_u64()));
  return text;
}

// A value of another type, such as a string, gives the same empty result as an absent member, so
// callers handle both in one check.
std::optional<std::int64_t> integer_member(const Json& message, const char* key) {
  const Json* v = member(message, key);
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  return v->get<std::int64_t>();
}

}  // namespace

bool is_own_origin(std::string_view uri) {
  const std::string_view origin = config::kPageOrigin;
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  // A matching prefix is not enough: an origin ending in "host" also begins an address that goes
  // on as "hostel". The character after it must end the host part, so a following ':' with a port
  // is refused too.
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// In JSON text these two characters can stand only inside strings, where the escape reads back as
// the same character. Left raw, they end the line for older JavaScript engines and break the
// script.
std::string script_literal(const Json& value) {
  std::string text = json::dump(value);
  text = replace_all(std::move(text), "\xE2\x80\xA8", "\\u2028");
  return replace_all(std::move(text), "\xE2\x80\xA9", "\\u2029");
}

// Answers one command call; the first answer counts. Holds the document's
// generation, so an answer that arrives after a reload is dropped instead of
// resolving an unrelated call of the new document.
class PageBridge::Responder final : public app::Responder {
 public:
  Responder(std::weak_ptr<PageBridge> bridge, std::uint64_t generation, Json id)
      : bridge_(std::move(bridge)), generation_(generation), id_(std::move(id)) {}

  void resolve(Json value) override { answer(true, std::move(value)); }
  void reject(Json value) override { answer(false, std::move(value)); }

 private:
  void answer(bool ok, Json value) {
    // exchange tests and sets in one step, so of two threads answering at once only one gets
    // through.
    if (answered_.exchange(true)) return;
    // The weak reference lets a slow command outlive the bridge; its answer is then discarded.
    if (const auto bridge = bridge_.lock()) bridge->reply(generation_, id_, ok, std::move(value));
  }

  std::weak_ptr<PageBridge> bridge_;
  const std::uint64_t generation_;
  const Json id_;
  std::atomic<bool> answered_{false};
};

PageBridge::PageBridge(core::MainThread& main, std::string window_label,
                       config::PageCapability capability, ScriptRunner run_script)
    : main_(main),
      label_(std::move(window_label)),
      capability_(std::move(capability)),
      run_script_(std::move(run_script)),
      key_(new_key()) {}

// handlers_ is not guarded by the mutex, so set it before messages can arrive.
void PageBridge::set_handlers(Handlers handlers) { handlers_ = std::move(handlers); }

std::uint64_t PageBridge::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::string PageBridge::injected_script() const { return bridge_script(label_, key_); }

void PageBridge::reply(std::uint64_t generation, const Json& id, bool ok, Json value) {
  Json message = Json::object();
  message["kind"] = "reply";
  message["id"] = id;
  message["ok"] = ok;
  message[ok ? "value" : "error"] = std::move(value);
  deliver(std::move(message), generation);
}

void PageBridge::on_message(std::string_view text, std::string_view page_uri) {
  if (!is_own_origin(page_uri)) {
    log::warn(kLogTarget, "webview: message from a document of another origin ignored ({})",
              page_uri);
    return;
  }
  auto parsed = json::parse(text);
  // The repair is tried only after a failed parse, and the flag remembers that the parsed text is
  // no longer exactly what the page sent.
  bool lone_surrogate = false;
  if (!parsed) {
    if (const auto repaired = without_lone_surrogates(text)) {
      parsed = json::parse(*repaired);
      lone_surrogate = true;
    }
  }
  if (!parsed || !parsed->is_object()) {
    log::warn(kLogTarget, "webview: unreadable page message ignored");
    return;
  }
  const Json& message = *parsed;
  // Only the bridge script holds the key, and it lives in the top frame
  // alone: a frame inside the page, or page code posting to the channel
  // itself, cannot make a message the core takes. Nothing the page writes
  // otherwise says where a message comes from.
  if (string_member(message, "key") != key_) {
    log::warn(kLogTarget, "webview: page message refused: not sent by the top frame's bridge");
    return;
  }
  const auto kind = string_member(message, "kind");
  const auto id = integer_member(message, "id");
  if (!kind || !id) {
    log::warn(kLogTarget, "webview: page message without kind or id ignored");
    return;
  }
  // Read once before any work starts, so the answer stays tied to the document that asked, even if
  // the page is reset while a command runs.
  const std::uint64_t gen = generation();
  const Json id_json = *id;
  // Checked only now because an answer needs the id. The request itself is not run, since its text
  // was altered by the repair.
  if (lone_surrogate) {
    log::warn(kLogTarget, "webview: page message {} with a lone UTF-16 surrogate refused", *id);
    reply(gen, id_json, false, Json(lone_surrogate_error(message)));
    return;
  }

  if (*kind == "invoke") {
    const auto command = string_member(message, "cmd");
    if (!command) {
      reply(gen, id_json, false, Json("a command call needs a command name"));
      return;
    }
    const Json* args = member(message, "args");
    app::CommandRequest request;
    request.command = *command;
    // Absent and null arguments both become an empty object; any other value is passed on as it
    // came.
    request.args = args != nullptr && !args->is_null() ? *args : Json::object();
    request.sender.window_label = label_;
    request.sender.main_frame = true;  // the key proved it
    request.sender.own_origin = true;
    request.responder = std::make_shared<Responder>(weak_from_this(), gen, id_json);
    if (!handlers_.dispatch) {
      request.responder->reject(Json("Command " + *command + " not found"));
      return;
    }
    handlers_.dispatch(std::move(request));
    return;
  }

  if (*kind == "listen" || *kind == "unlisten") {
    const auto listener = integer_member(message, "listener");
    const auto event = string_member(message, "event");
    // Removal goes by listener id alone: "unlisten" with listener 7 and no event passes, while
    // "listen" without an event is refused.
    if (!listener || (*kind == "listen" && !event)) {
      reply(gen, id_json, false, Json("a listener needs an id and an event name"));
      return;
    }
    if (auto allowed = capability_.check({"event", *kind}, label_, true); !allowed) {
      reply(gen, id_json, false, Json(allowed.error()));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (*kind == "listen") {
        // Registering an id again replaces its event, and erasing an unknown id does nothing; both
        // are answered as success.
        listeners_[*listener] = *event;
      } else {
        listeners_.erase(*listener);
      }
    }
    reply(gen, id_json, true, Json(nullptr));
    return;
  }

  if (*kind == "intercept-close") {
    const Json* on = member(message, "on");
    if (on == nullptr || !on->is_boolean()) {
      reply(gen, id_json, false, Json("close interception needs on: true or false"));
      return;
    }
    // Listening to the window's close requests is an event listener.
    if (auto allowed =
            capability_.check({"event", on->get<bool>() ? "listen" : "unlisten"}, label_, true);
        !allowed) {
      reply(gen, id_json, false, Json(allowed.error()));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      intercept_close_ = on->get<bool>();
    }
    reply(gen, id_json, true, Json(nullptr));
    return;
  }

  if (*kind == "destroy") {
    const auto target = string_member(message, "label");
    if (!target) {
      reply(gen, id_json, false, Json("destroying a window needs its label"));
      return;
    }
    if (auto allowed = capability_.check({"window", "destroy"}, label_, true); !allowed) {
      reply(gen, id_json, false, Json(allowed.error()));
      return;
    }
    // Not from inside the web view's own signal: the window may be this one.
    main_.post([self = shared_from_this(), gen, id_json, target = *target] {
      // self keeps the bridge alive through this call, so the reply below stays valid even if
      // destroying the window releases the last other owner.
      Result<Unit> done = self->handlers_.destroy_window ? self->handlers_.destroy_window(target)
                                                         : fail("no window host");
      if (done) {
        self->reply(gen, id_json, true, Json(nullptr));
      } else {
        self->reply(gen, id_json, false, Json(done.error()));
      }
    });
    return;
  }

  // Unknown kinds are answered too, so the caller gets an error instead of waiting.
  reply(gen, id_json, false, Json("unknown page message kind " + *kind));
}

void PageBridge::emit(std::string_view event, const Json& payload) {
  std::uint64_t gen = 0;
  {
    std::lock_guard lock(mutex_);
    bool listened = false;
    // The map is keyed by listener id, so names are searched one by one. The first match is
    // enough: one message is queued however many listeners share the event.
    for (const auto& [id, name] : listeners_) {
      if (name == event) {
        listened = true;
        break;
      }
    }
    if (!listened) return;
    // Read under the same lock as the listener search. If the page is reset before deliver runs,
    // the numbers differ and the event does not reach a document that never asked for it.
    gen = generation_;
  }
  Json message = Json::object();
  message["kind"] = "event";
  message["event"] = std::string(event);
  message["payload"] = payload;
  deliver(std::move(message), gen);
}

bool PageBridge::on_close_requested() {
  {
    std::lock_guard lock(mutex_);
    if (!intercept_close_) return false;
  }
  // Built after the lock is released, because generation() and deliver take the same non-recursive
  // mutex.
  Json message = Json::object();
  message["kind"] = "close-requested";
  deliver(std::move(message), generation());
  return true;
}

bool PageBridge::close_intercepted() const {
  std::lock_guard lock(mutex_);
  return intercept_close_;
}

void PageBridge::reset_page() {
  std::lock_guard lock(mutex_);
  // Raised together with the clearing below, under one lock, so no answer to the old document can
  // slip into the emptied queue. drain_posted_ stays as it is: a drain already posted will still
  // run and takes whatever is queued by then.
  ++generation_;
  queue_.clear();
  listeners_.clear();
  intercept_close_ = false;
}

void PageBridge::deliver(Json message, std::uint64_t generation) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;  // meant for a document that is gone
    queue_.push_back(std::move(message));
    // Three messages delivered before the drain runs cause one post and reach the page as one
    // array of three, in order.
    if (!drain_posted_) {
      drain_posted_ = true;
      post = true;
    }
  }
  if (post) {
    // Posted outside the lock, and with a weak reference, so a pending drain does not keep the
    // bridge alive.
    main_.post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain();
    });
  }
}

void PageBridge::drain() {
  std::vector<Json> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // Cleared in the same locked step that takes the queue: a message arriving afterwards posts a
    // new drain and cannot be left behind.
    drain_posted_ = false;
  }
  // A reset between the post and this run can leave nothing to send.
  if (batch.empty()) return;
  Json messages = Json::array();
  for (Json& m : batch) messages.push_back(std::move(m));
  // The test before && skips the call in a document without the receiver; that batch is not kept
  // for another try.
  run_script_("window." + std::string(kReceiverGlobal) + " && window." +
              std::string(kReceiverGlobal) + "(" + script_literal(messages) + ");");
}

}  // namespace rara::platform::gtk
