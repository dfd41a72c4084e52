/*
 * Maps two command names to handlers that fetch the managed geometry state, call the notch
 * geometry functions and pass the outcome to the reply callback.
 */
#include "src/notch/notch_commands.h"

#include "src/notch/notch_geometry.h"
#include "src/notch/notch_window.h"

namespace kova::notch {

fw::CommandGroup notch_commands() {
  using fw::Invocation;
  using fw::Outcome;
  using fw::Reply;
  fw::CommandGroup g;
  g["get_notch_geometry"] = {[](fw::App& app, const Invocation&, Reply reply) {
    reply(Outcome::success(get_notch_geometry(*app.state().get<NotchGeometryState>())));
  }};
  g["resize_notch_window"] = {[](fw::App& app, const Invocation& inv, Reply reply) {
    auto call = inv.call();
    KOVA_ARG(width, read_number, "width");
    auto window = notch_window_of(app);
    // A missing window arrives here as null, which resize_notch_window turns into an error, so the
    // handler needs no check.
    auto err = resize_notch_window(*app.state().get<NotchGeometryState>(), window.get(), width);
    reply(err ? Outcome::failure(*err) : Outcome::success());
  }};
  return g;
}

}  // namespace kova::notch
