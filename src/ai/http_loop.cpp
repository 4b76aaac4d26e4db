/*
 * Runs AI HTTP transfers on one background thread that drives a libcurl multi handle. start and
 * cancel only queue a transfer under mu_ and wake the poll. On each pass the thread swaps both
 * queues out, adds new handles, removes cancelled ones, performs, then hands finished transfers to
 * on_end. count_ is shared under mu_ and falls when a transfer ends, fails to be added, or is
 * cancelled while running. The destructor sets stop_, wakes the thread and joins it; the thread
 * then abandons whatever is running or queued.
 */
#include "ai/http_loop.hpp"

#include <stdexcept>

namespace mk {

void curl_init_once() {
  // A function-local static makes curl_global_init run once per process, even across threads. A
  // failed code is kept and rethrown on every later construction.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
}

HttpLoop::HttpLoop() {
  curl_init_once();
  multi_.reset(curl_multi_init());
  if (!multi_) throw std::runtime_error("curl_multi_init failed");
}

HttpLoop::~HttpLoop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  curl_multi_wakeup(multi_.get());
  if (thread_.joinable()) thread_.join();
}

void HttpLoop::start(std::shared_ptr<HttpTransfer> t) {
  {
    std::lock_guard lock(mu_);
    to_start_.push_back(std::move(t));
    ++count_;
    // The thread is created lazily and under the lock, so two first calls to start cannot both
    // create it.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  curl_multi_wakeup(multi_.get());
}

void HttpLoop::cancel(std::shared_ptr<HttpTransfer> t) {
  {
    std::lock_guard lock(mu_);
    to_cancel_.push_back(std::move(t));
  }
  curl_multi_wakeup(multi_.get());
}

size_t HttpLoop::active() const {
  std::lock_guard lock(mu_);
  return count_;
}

size_t HttpLoop::write_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t total = size * n;
  // Returning CURL_WRITEFUNC_ERROR makes libcurl end the transfer with CURLE_WRITE_ERROR.
  if (!t->on_body(std::string_view(data, total))) return CURL_WRITEFUNC_ERROR;
  return total;
}

void HttpLoop::run() {
  CURLM* multi = multi_.get();
  for (;;) {
    std::vector<std::shared_ptr<HttpTransfer>> starts;
    std::vector<std::shared_ptr<HttpTransfer>> cancels;
    bool stop = false;
    {
      std::lock_guard lock(mu_);
      // Swapping under the lock takes all queued work in one step, so the callbacks below run
      // without holding mu_.
      starts.swap(to_start_);
      cancels.swap(to_cancel_);
      stop = stop_;
    }
    if (stop) {
      for (auto& [h, t] : running_) {
        curl_multi_remove_handle(multi, h);
        t->on_abandon();
      }
      running_.clear();
      for (auto& t : starts) t->on_abandon();
      return;
    }
    for (auto& t : starts) {
      CURL* h = t->handle();
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpLoop::write_body);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
      if (curl_multi_add_handle(multi, h) != CURLM_OK) {
        {
          std::lock_guard lock(mu_);
          --count_;
        }
        t->on_end(CURLE_FAILED_INIT);
        continue;
      }
      running_.emplace(h, std::move(t));
    }
    for (auto& t : cancels) {
      auto it = running_.find(t->handle());
      // Starts are handled first, so a cancel queued in the same batch as its start still finds
      // it. A transfer that already ended, or a handle now held by another transfer, is skipped.
      if (it == running_.end() || it->second != t) continue;
      // Removing the handle closes its connection (reuse is off for every AI request).
      curl_multi_remove_handle(multi, it->first);
      running_.erase(it);
      std::lock_guard lock(mu_);
      --count_;
    }
    cancels.clear();

    int still_running = 0;
    curl_multi_perform(multi, &still_running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* h = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = running_.find(h);
      if (it == running_.end()) continue;
      std::shared_ptr<HttpTransfer> t = std::move(it->second);
      running_.erase(it);
      curl_multi_remove_handle(multi, h);
      {
        std::lock_guard lock(mu_);
        --count_;
      }
      t->on_end(code);
    }
    // Sleeps until a socket is ready, curl's next timer, a wake-up from start or cancel, or a
    // second at most.
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

}  // namespace mk
