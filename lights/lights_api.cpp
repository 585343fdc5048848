/*
 * Turns the page's light commands into calls on a shared LightsController and its results into
 * JSON answers or Swedish error texts. One handler serves all the commands: it caps the body, cuts
 * the prefix off the path and picks the action by the remaining word. Listing, adding and removing
 * answer at once with the resulting lights, while scanning and sending wait in short steps on work
 * done by the controller's own threads. Those waits run on the controller's time source, so a
 * substituted clock governs them too.
 */
#include "lights/lights_api.h"

#include <boost/json/serialize.hpp>

#include "guard/request_guard.h"
#include "http/answers.h"
#include "lights/light_bodies.h"
#include "lights/operator_actions.h"
#include "platform/platform_texts.h"

namespace y4 {

namespace {

constexpr std::string_view actionPrefix = lightsActionPrefix;
constexpr std::chrono::milliseconds sendRecount{20};

// A body that can't be read within the limit and one without a valid id both come back as none, so
// callers give one 400 for either.
std::optional<LightChoice> decodeChoice(http::Request& request) {
    auto body = request.readAll(lightBodyLimit);
    return body ? choiceFromBody(*body) : std::nullopt;
}

http::Response lightList(const std::vector<LightInfo>& lights) {
    boost::json::object answer;
    answer["devices"] = lightListJson(lights);
    answer["supported"] = true;
    return http::jsonAnswer(boost::json::serialize(answer));
}

http::Response listAction(LightsController& lights) {
    return lightList(lights.devices());
}

http::Response scanAction(LightsController& lights, http::Request& request) {
    // Ignoring the spacing lets a scan start right after the last one; a run already in progress
    // is joined instead. None then means that the controller is shutting down.
    auto run = lights.scan(LightsController::Spacing::ignore);
    if (!run) {
        return http::textError(503, platformTexts.lightScanFailed);
    }
    const Timebase& time = lights.time();
    const auto deadline = time.now() + scanAnswerWait;
    for (;;) {
        // Leaving here or at the timeout doesn't stop the run: it belongs to the controller and
        // still refreshes the lights that can be added.
        if (request.clientGone()) {
            return http::textError(499, "");
        }
        auto slice = std::min(deadline, time.now() + scanClientCheck);
        if (run->waitDone(time, slice)) {
            break;
        }
        // Checked after the wait, so a run that ends right at the deadline still gives its result.
        if (time.now() >= deadline) {
            return http::textError(504, "Bluetooth-sökningen tog för lång tid.");
        }
    }
    const auto& outcome = run->outcome();
    if (!outcome) {
        return http::textError(503, platformTexts.lightScanFailed);
    }
    boost::json::object answer;
    answer["devices"] = lightListJson(*outcome);
    return http::jsonAnswer(boost::json::serialize(answer));
}

http::Response sendAction(LightsController& lights, http::Request& request) {
    auto body = request.readAll(lightBodyLimit);
    auto light = body ? sceneFromBody(*body) : std::nullopt;
    if (!light) {
        return http::textError(400, "Ogiltig ljusscen.");
    }
    Publication publication = lights.publish(*light);
    const Timebase& time = lights.time();
    const auto deadline = time.now() + sendConfirmWait;
    std::size_t sent = 0;
    // With no light connected the loop is skipped and the answer has 0 sent. With three remembered
    // and two connected, it ends at two confirmations and reports 2 of 3.
    while (publication.connected > 0 && !request.clientGone()) {
        SendProgress progress = lights.progress(publication);
        sent = progress.confirmed;
        // A changed revision means a newer scene was published. Workers write the latest one, so
        // confirmations of this one may never come.
        if (sent >= publication.connected || progress.revision != publication.revision ||
            time.now() >= deadline) {
            break;
        }
        // Counted again as soon as a light confirms, and at the latest after the recount time.
        lights.awaitProgress(progress.changes, std::min(deadline, time.now() + sendRecount));
    }
    boost::json::object answer;
    answer["sent"] = sent;
    answer["total"] = publication.workers.size();
    return http::jsonAnswer(boost::json::serialize(answer));
}

http::Response addAction(LightsController& lights, http::Request& request) {
    auto choice = decodeChoice(request);
    if (!choice) {
        return http::textError(400, "Välj en lampa från listan.");
    }
    auto added = lights.add(choice->id, choice->model);
    if (added) {
        return lightList(*added);
    }
    switch (added.error()) {
        case AddRefusal::notScanned:
            return http::textError(400, "Sök efter lampan igen.");
        case AddRefusal::full:
            return http::textError(409, "Sex lampor är redan sparade.");
        case AddRefusal::unknownModel:
            return http::textError(400, "Ogiltig modell.");
        case AddRefusal::notSaved:
            break;
    }
    return http::textError(500, "Kunde inte spara lampan.");
}

http::Response removeAction(LightsController& lights, http::Request& request) {
    auto choice = decodeChoice(request);
    if (!choice) {
        return http::textError(400, "Välj en lampa från listan.");
    }
    // An id that isn't remembered is no error: the list comes back unchanged.
    auto left = lights.remove(choice->id);
    if (!left) {
        return http::textError(500, "Kunde inte uppdatera lampminnet.");
    }
    return lightList(*left);
}

}  // namespace

void registerLights(http::Router& router, std::shared_ptr<LightsController> lights,
                    const OperatorCheck& operators, std::string boothToken) {
    auto actions = pageCommand(std::move(boothToken), [lights](http::Request& request) {
        request.setBodyLimit(lightBodyLimit);
        std::string_view action = request.path();
        // Leaves the bare action word: "/api/ble/scan" becomes "scan".
        action.remove_prefix(actionPrefix.size());
        if (action == "list") {
            return listAction(*lights);
        }
        if (action == "scan") {
            return scanAction(*lights, request);
        }
        if (action == "send" || action == "manual") {
            return sendAction(*lights, request);
        }
        if (action == "add") {
            return addAction(*lights, request);
        }
        if (action == "remove") {
            return removeAction(*lights, request);
        }
        return http::notFound();
    });
    router.handle(actionPrefix, actions);
    // These paths get the same handler behind the operator check, which relies on the router
    // preferring them to the shorter prefix.
    for (std::string_view action : operatorLightActions) {
        router.handle(std::string(actionPrefix) + std::string(action),
                      operatorOnly(operators, actions));
    }
}

std::shared_ptr<LightsController> systemLights(const BluetoothSettings& bluetooth,
                                               std::filesystem::path lightsFile) {
    LightsSetup setup;
    // Must be set before loading, since load starts the workers and they use the adapter straight
    // away.
    setup.central = ble::systemCentral(bluetooth);
    setup.path = std::move(lightsFile);
    return LightsController::load(std::move(setup));
}

}  // namespace y4
