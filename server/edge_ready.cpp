/*
 * Registers the page's load confirmation as a guarded command; the handler keeps a reference to
 * the slot, which must outlive it.
 */
#include "server/edge_ready.h"

#include "guard/request_guard.h"
#include "http/answers.h"

namespace y4 {

void registerEdgeReady(http::Router& router, EdgeStartupSlot& slot, std::string boothToken) {
    router.handle("/api/edge-ready",
                  pageCommand(std::move(boothToken), [&slot](http::Request& request) {
                      auto id = request.queryValue("y4edge");
                      // A missing id and one that the slot does not confirm get the same answer.
                      if (!id || !slot.confirm(*id)) {
                          return http::textError(409, "Ogiltig uppstart.");
                      }
                      return http::noContent();
                  }));
}

}  // namespace y4
