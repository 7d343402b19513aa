/*
 * Implements AppDelegate's store and drawing helpers. Every history-store call forwards to
 * SharedHistoryStore's static functions, so the delegate holds no store state itself.
 * imageFromColor paints a solid colour and then redraws it through a rounded-rectangle clip.
 */
#include "app/AppDelegate.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"
#include "platform/services/HistoryStore.h"
#include "platform/services/SharedHistoryStore.h"

namespace sondrift::app {
namespace {

using services::SharedHistoryStore;

// A rectangle with corners rounded by the radius, the radius held to half the shorter side.
void roundedRectangle(cairo_t* cr, double width, double height, double radius) {
    // A 100×30 image asked for radius 20 gets 15; a negative or zero radius falls through to a
    // plain rectangle.
    radius = std::clamp(radius, 0.0, std::min(width, height) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, 0, 0, width, height);
        return;
    }
    // A fresh sub-path keeps the first arc from being joined by a line to any earlier current
    // point. The four quarter arcs then run corner to corner, and cairo adds the straight edges
    // between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

std::shared_ptr<const services::ManagedObjectModel> AppDelegate::sharedManagedObjectModel() {
    return SharedHistoryStore::sharedManagedObjectModel();
}

std::shared_ptr<services::PersistentStoreCoordinator> AppDelegate::sharedCoordinator() {
    return SharedHistoryStore::sharedCoordinator();
}

std::shared_ptr<services::ManagedObjectContext> AppDelegate::sharedContext() {
    return SharedHistoryStore::sharedContext();
}

std::filesystem::path AppDelegate::applicationDocumentsDirectory() {
    return SharedHistoryStore::applicationDocumentsDirectory();
}

void AppDelegate::trimHistory() {
    auto context = sharedContext();
    // No context means no store could be opened, so nothing is trimmed and only the log line is
    // written.
    if (!context) {
        core::logLine("Could not fetch objects to delete");
        return;
    }
    services::HistoryStore::trimHistory(*context);
}

std::uint32_t AppDelegate::getLastInsertedAuto_id() {
    return SharedHistoryStore::getLastInsertedAuto_id();
}

void AppDelegate::setLastInsertedAuto_id(std::uint32_t value) {
    SharedHistoryStore::setLastInsertedAuto_id(value);
}

ui::ImagePtr AppDelegate::imageFromColor(ui::Color color, ui::Size size, double cornerRadius) {
    // First the whole rectangle in the colour, then that picture clipped to the rounded shape,
    // both at one pixel a point.
    auto filled = ui::Image::drawn(
        size,
        [&](cairo_t* cr) {
            // Colour components go straight to cairo, which expects each in the range 0 to 1.
            cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
            cairo_rectangle(cr, 0, 0, size.width, size.height);
            cairo_fill(cr);
        },
        1);
    return ui::Image::drawn(
        size,
        [&](cairo_t* cr) {
            roundedRectangle(cr, size.width, size.height, cornerRadius);
            cairo_clip(cr);
            // The clip set on the line before limits drawing to the rounded shape, so the corners
            // outside it are left unpainted.
            filled->draw(cr, ui::Rect(0, 0, size.width, size.height));
        },
        1);
}

void AppDelegate::resetSharedState() {
    SharedHistoryStore::resetSharedState();
}

}  // namespace sondrift::app
