#include "server/edge_ready.h"

#include "http/answers.h"
#include "server/request_guard.h"

namespace y4 {

void registerEdgeReady(http::Router& router, EdgeStartupSlot& slot, std::string boothToken) {
    router.handle("/api/edge-ready",
                  [&slot, token = std::move(boothToken)](http::Request& request) {
                      if (!validCommand(request, token)) {
                          return http::textError(403, "Otillåten begäran.");
                      }
                      auto id = request.queryValue("y4edge");
                      if (!id || !slot.confirm(*id)) {
                          return http::textError(409, "Ogiltig uppstart.");
                      }
                      return http::noContent();
                  });
}

}  // namespace y4
