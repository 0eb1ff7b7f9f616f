// skarvel: the main program.

#include "app/lang.hpp"
#include "app/log.hpp"
#include "app/settings.hpp"
#include "config/product.hpp"
#include "platform/locale.hpp"

int main() {
  auto settings = settings_load();
  settle_language(*settings, user_ui_langid());
  remove_legacy_logs();
  app_log("app", std::string("inicio ") + config::version);
  return 0;
}
