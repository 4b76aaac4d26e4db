#pragma once
// The AI assistant's HTTP thread: one libcurl multi handle that runs every AI request side by
// side, so a long stream never holds a runtime thread and never waits behind another request.
// Other threads hand transfers in and cancel them; a cancel wakes the thread at once and closes
// the transfer's connection.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ai/curl_handles.hpp"

namespace mk {

// One request run by the loop. The callbacks run on the loop's thread.
class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;
  virtual CURL* handle() = 0;
  // A piece of the response body as it arrives; false ends the transfer (on_end then still
  // comes, with CURLE_WRITE_ERROR).
  virtual bool on_body(std::string_view chunk) = 0;
  // The transfer ended (body read to its end, or failed); not called once cancelled.
  virtual void on_end(CURLcode code) = 0;
  // The loop is shutting down with this transfer unfinished.
  virtual void on_abandon() {}
};

// The thread starts with the first transfer and ends with the loop.
class HttpLoop {
 public:
  HttpLoop();
  ~HttpLoop();
  HttpLoop(const HttpLoop&) = delete;
  HttpLoop& operator=(const HttpLoop&) = delete;

  // From any thread: starts the transfer (its handle fully set up, except the write callback,
  // which the loop installs).
  void start(std::shared_ptr<HttpTransfer> t);
  // From any thread: stops the transfer if it still runs; on_end is not called for it.
  void cancel(std::shared_ptr<HttpTransfer> t);

  // Transfers in flight or waiting to start (for tests).
  size_t active() const;

 private:
  void run();
  static size_t write_body(char* data, size_t size, size_t n, void* user);

  CurlMulti multi_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<HttpTransfer>> to_start_;
  std::vector<std::shared_ptr<HttpTransfer>> to_cancel_;
  bool stop_ = false;
  size_t count_ = 0;  // started and not yet ended or cancelled
  // Loop thread only.
  std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> running_;
  std::thread thread_;
};

}  // namespace mk
