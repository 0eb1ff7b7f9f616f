#include "live/heading/giro_fix_feed.hpp"

#include <memory>
#include <mutex>

namespace live {
namespace {

std::mutex feed_lock;
std::shared_ptr<const GiroFixFeed> installed;

}  // namespace

void set_giro_fix_feed(GiroFixFeed feed) {
  auto next = feed ? std::make_shared<const GiroFixFeed>(std::move(feed)) : nullptr;
  std::lock_guard guard(feed_lock);
  installed = std::move(next);
}

void feed_giro_fix(double heading, double c1, double c2, double c3) {
  std::shared_ptr<const GiroFixFeed> feed;
  {
    std::lock_guard guard(feed_lock);
    feed = installed;
  }
  // Called outside this lock: the intake takes the heading model's own.
  if (feed) (*feed)(heading, c1, c2, c3);
}

}  // namespace live
