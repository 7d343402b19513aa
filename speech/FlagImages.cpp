/*
 * Paints small national flags with cairo, on demand, by name. painters() maps each name to a
 * lambda that draws on a 36 by 24 canvas from a few shape helpers; each helper sets the colour and
 * then builds and fills its own path. Later shapes cover earlier ones, so the order of calls
 * inside a painter makes the emblem. flagImage drops a ".png" ending, returns the image it made
 * before for that name, or draws a new one once and keeps it.
 */
#include "speech/FlagImages.h"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>

namespace sondrift::speech {
namespace {

// Every painter's coordinates assume this 36 by 24 canvas, a 3:2 shape.
constexpr double kW = 36;
constexpr double kH = 24;
constexpr double kPi = std::numbers::pi;

struct Rgb {
    double r, g, b;
};
// Turns 0 to 255 channels into cairo's 0 to 1 range; for example, 255 gives 1.0 and 51 gives 0.2.
constexpr Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

const Rgb kWhite = rgb(255, 255, 255), kRed = rgb(206, 17, 38), kBlue = rgb(0, 56, 147),
          kNavy = rgb(1, 33, 105), kGreen = rgb(0, 122, 61), kYellow = rgb(252, 209, 22),
          kBlack = rgb(0, 0, 0), kOrange = rgb(255, 136, 62), kSaffron = rgb(255, 153, 51);

// Only sets the source colour; the caller builds the path and fills or strokes it.
void fill(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void rect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
    fill(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void circle(cairo_t* cr, double x, double y, double radius, Rgb c) {
    fill(cr, c);
    cairo_arc(cr, x, y, radius, 0, 2 * kPi);
    cairo_fill(cr);
}

// Ten vertices alternate between the outer radius and 0.4 times it, at π/5 steps, starting
// straight up (-π/2) plus turn. With outer 3 the tips lie 3 from the centre and the notches 1.2.
void star(cairo_t* cr, double x, double y, double outer, Rgb c, double turn = 0) {
    fill(cr, c);
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? outer * 0.4 : outer;
        const double angle = -kPi / 2 + turn + i * kPi / 5;
        const double px = x + radius * std::cos(angle), py = y + radius * std::sin(angle);
        if (i == 0)
            cairo_move_to(cr, px, py);
        else
            cairo_line_to(cr, px, py);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The first point starts the path and each later one adds an edge; closing the path joins the last
// point back to the first.
void polygon(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, Rgb c) {
    fill(cr, c);
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Splits the height into equal bands, top to bottom; three colours give bands 8 units tall. Each
// band is drawn 0.01 taller so it overlaps the next, and no anti-aliased seam shows where they
// meet.
void horizontal(cairo_t* cr, std::initializer_list<Rgb> colours) {
    const double h = kH / static_cast<double>(colours.size());
    double y = 0;
    for (Rgb c : colours) {
        rect(cr, 0, y, kW, h + 0.01, c);
        y += h;
    }
}

// Same as horizontal, but left to right; three colours give bands 12 units wide.
void vertical(cairo_t* cr, std::initializer_list<Rgb> colours) {
    const double w = kW / static_cast<double>(colours.size());
    double x = 0;
    for (Rgb c : colours) {
        rect(cr, x, 0, w + 0.01, kH, c);
        x += w;
    }
}

// A Scandinavian cross on a field, its upright a third of the way in; an optional inner cross.
void nordic(cairo_t* cr, Rgb field, Rgb cross, double width, std::optional<Rgb> inner = {}) {
    rect(cr, 0, 0, kW, kH, field);
    // The upright is centred at x 13 and the bar at half height; with width 5, x is 10.5 and y is
    // 9.5.
    const double x = 13 - width / 2, y = kH / 2 - width / 2;
    rect(cr, x, 0, width, kH, cross);
    rect(cr, 0, y, kW, width, cross);
    if (inner) {
        // The inner cross is half as wide on the same centres, drawn over the outer one; for
        // Norway's width 5 that is 2.5 wide, from x 11.75.
        const double w = width / 2;
        rect(cr, 13 - w / 2, 0, w, kH, *inner);
        rect(cr, 0, kH / 2 - w / 2, kW, w, *inner);
    }
}

void line(cairo_t* cr, double x1, double y1, double x2, double y2, double width, Rgb c) {
    fill(cr, c);
    // The width stays set on the context for any later stroke.
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

// The union flag in the rectangle (0, 0, w, h).
void unionFlag(cairo_t* cr, double w, double h) {
    // The clip keeps the wide diagonal strokes inside the given rectangle, so at half size
    // (Australia) they do not spill onto the field. The restore then lifts the clip.
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    rect(cr, 0, 0, w, h, kNavy);
    // White diagonals h/5 wide come first, then thinner red ones h/15 wide over them.
    line(cr, 0, 0, w, h, h / 5, kWhite);
    line(cr, w, 0, 0, h, h / 5, kWhite);
    line(cr, 0, 0, w, h, h / 15, kRed);
    line(cr, w, 0, 0, h, h / 15, kRed);
    // The crosses are painted last so they sit over the diagonals: a white cross h/3 wide, then a
    // red one h/5 wide.
    rect(cr, w / 2 - h / 6, 0, h / 3, h, kWhite);
    rect(cr, 0, h / 3, w, h / 3, kWhite);
    rect(cr, w / 2 - h / 10, 0, h / 5, h, kRed);
    rect(cr, 0, h / 2 - h / 10, w, h / 5, kRed);
    cairo_restore(cr);
}

using Painter = std::function<void(cairo_t*)>;

const std::map<std::string, Painter>& painters() {
    // Built once, on the first call. Keys are names without ".png".
    static const std::map<std::string, Painter> table = {
        {"United-States",
         [](cairo_t* cr) {
             // Thirteen stripes, each kH/13 (about 1.85) tall, starting red at the top. The canton
             // is 15 wide and seven stripes tall, holding a 4 by 5 grid of dots 3 units apart
             // across and 3.1 down.
             for (int i = 0; i < 13; ++i)
                 rect(cr, 0, i * kH / 13, kW, kH / 13 + 0.01, i % 2 ? kWhite : kRed);
             rect(cr, 0, 0, 15, 7 * kH / 13, kNavy);
             for (int row = 0; row < 4; ++row)
                 for (int col = 0; col < 5; ++col)
                     circle(cr, 1.6 + col * 3, 1.6 + row * 3.1, 0.6, kWhite);
         }},
        {"Australia",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, kNavy);
             // The union flag fills the upper left quarter, 18 by 12.
             unionFlag(cr, kW / 2, kH / 2);
             star(cr, 9, 18, 3, kWhite);
             star(cr, 27, 5, 1.5, kWhite);
             star(cr, 23, 11, 1.5, kWhite);
             star(cr, 31, 10, 1.5, kWhite);
             star(cr, 27, 20, 1.5, kWhite);
         }},
        {"United-Kingdom", [](cairo_t* cr) { unionFlag(cr, kW, kH); }},
        {"Ireland",
         [](cairo_t* cr) {
             vertical(cr, {kGreen, kWhite, kOrange});
         }},
        {"South-Africa",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH / 2, rgb(224, 60, 49));
             rect(cr, 0, kH / 2, kW, kH / 2, rgb(0, 35, 149));
             polygon(cr, {{0, 0}, {4, 0}, {15, 9}, {kW, 9}, {kW, 15}, {15, 15}, {4, kH}, {0, kH}},
                     kWhite);
             polygon(cr, {{0, 2}, {13, 10.5}, {kW, 10.5}, {kW, 13.5}, {13, 13.5}, {0, 22}},
                     rgb(0, 119, 73));
             polygon(cr, {{0, 5}, {10, 12}, {0, 19}}, rgb(255, 184, 28));
             polygon(cr, {{0, 6.5}, {8, 12}, {0, 17.5}}, kBlack);
         }},
        {"Saudi-Arabia",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, rgb(0, 108, 53));
             rect(cr, 8, 7, 20, 4, kWhite);
             rect(cr, 9, 16, 18, 1.2, kWhite);
         }},
        {"Hong-Kong",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, rgb(222, 41, 16));
             // Five white ellipses at 72° steps. Each is moved 3.8 from the centre, turned to face
             // outward, and squashed to 0.55 of its height, so a circle of radius 3.6 becomes an
             // ellipse. The save and restore around each keeps the transforms from adding up.
             for (int i = 0; i < 5; ++i) {
                 const double angle = -kPi / 2 + i * 2 * kPi / 5;
                 cairo_save(cr);
                 cairo_translate(cr, kW / 2 + 3.8 * std::cos(angle),
                                 kH / 2 + 3.8 * std::sin(angle));
                 cairo_rotate(cr, angle);
                 cairo_scale(cr, 1, 0.55);
                 circle(cr, 0, 0, 3.6, kWhite);
                 cairo_restore(cr);
             }
         }},
        {"Taiwan",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, rgb(254, 0, 0));
             rect(cr, 0, 0, 18, 12, rgb(0, 0, 149));
             // The layering of a white star, a blue disc and a smaller white disc leaves a blue
             // ring between the points and the white centre.
             star(cr, 9, 6, 4.5, kWhite);
             circle(cr, 9, 6, 2.3, rgb(0, 0, 149));
             circle(cr, 9, 6, 1.9, kWhite);
         }},
        {"Czech-Republic",
         [](cairo_t* cr) {
             horizontal(cr, {kWhite, rgb(215, 20, 26)});
             // The triangle reaches to x 18, half the width, at mid height.
             polygon(cr, {{0, 0}, {18, kH / 2}, {0, kH}}, rgb(17, 69, 126));
         }},
        {"Denmark", [](cairo_t* cr) { nordic(cr, rgb(200, 16, 46), kWhite, 3.5); }},
        {"Belgium",
         [](cairo_t* cr) {
             vertical(cr, {kBlack, rgb(253, 218, 36), rgb(239, 51, 64)});
         }},
        {"Netherlands",
         [](cairo_t* cr) {
             horizontal(cr, {rgb(174, 28, 40), kWhite, rgb(33, 70, 139)});
         }},
        {"Finland", [](cairo_t* cr) { nordic(cr, kWhite, rgb(0, 47, 108), 5); }},
        {"Canada",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, kWhite);
             rect(cr, 0, 0, 9, kH, rgb(216, 6, 33));
             rect(cr, 27, 0, 9, kH, rgb(216, 6, 33));
             star(cr, 18, 11, 7, rgb(216, 6, 33));
             rect(cr, 17.4, 14, 1.2, 6, rgb(216, 6, 33));
         }},
        {"France",
         [](cairo_t* cr) {
             vertical(cr, {rgb(0, 35, 149), kWhite, rgb(237, 41, 57)});
         }},
        {"Germany",
         [](cairo_t* cr) {
             horizontal(cr, {kBlack, rgb(221, 0, 0), rgb(255, 206, 0)});
         }},
        {"Greece",
         [](cairo_t* cr) {
             const Rgb blue = rgb(13, 94, 175);
             for (int i = 0; i < 9; ++i)
                 rect(cr, 0, i * kH / 9, kW, kH / 9 + 0.01, i % 2 ? kWhite : blue);
             // The canton is five stripes square (about 13.3 units). Its white cross is one stripe
             // wide, placed two stripes in from the top and left.
             rect(cr, 0, 0, 5 * kH / 9, 5 * kH / 9, blue);
             rect(cr, 2 * kH / 9, 0, kH / 9, 5 * kH / 9, kWhite);
             rect(cr, 0, 2 * kH / 9, 5 * kH / 9, kH / 9, kWhite);
         }},
        {"India",
         [](cairo_t* cr) {
             horizontal(cr, {kSaffron, kWhite, rgb(19, 136, 8)});
             fill(cr, rgb(0, 0, 128));
             // A ring of radius 3.2 stroked 0.8 wide, plus a small solid hub.
             cairo_set_line_width(cr, 0.8);
             cairo_arc(cr, kW / 2, kH / 2, 3.2, 0, 2 * kPi);
             cairo_stroke(cr);
             circle(cr, kW / 2, kH / 2, 0.9, rgb(0, 0, 128));
         }},
        {"Hungary",
         [](cairo_t* cr) {
             horizontal(cr, {rgb(206, 41, 57), kWhite, rgb(71, 112, 80)});
         }},
        {"Indonesia",
         [](cairo_t* cr) {
             horizontal(cr, {rgb(255, 0, 0), kWhite});
         }},
        {"Italy",
         [](cairo_t* cr) {
             vertical(cr, {rgb(0, 146, 70), kWhite, rgb(206, 43, 55)});
         }},
        {"Japan",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, kWhite);
             circle(cr, kW / 2, kH / 2, 7.2, rgb(188, 0, 45));
         }},
        {"South-Korea",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, kWhite);
             const double x = kW / 2, y = kH / 2, r = 6;
             fill(cr, rgb(205, 46, 58));
             // With y growing downward, the arc from π to 2π is the upper half and the arc from 0
             // to π the lower one. The two half-radius discs then bulge red into the blue on the
             // left and blue into the red on the right.
             cairo_arc(cr, x, y, r, kPi, 2 * kPi);
             cairo_fill(cr);
             fill(cr, rgb(0, 71, 160));
             cairo_arc(cr, x, y, r, 0, kPi);
             cairo_fill(cr);
             circle(cr, x - r / 2, y, r / 2, rgb(205, 46, 58));
             circle(cr, x + r / 2, y, r / 2, rgb(0, 71, 160));
             // Each corner gets three bars, 6 long, 1.1 thick and 1.8 apart, centred on the corner
             // point and turned by ±π/5.
             for (auto [tx, ty, turn] : {std::tuple{6.0, 5.0, 1.0},
                                         {30.0, 5.0, -1.0},
                                         {6.0, 19.0, -1.0},
                                         {30.0, 19.0, 1.0}}) {
                 cairo_save(cr);
                 cairo_translate(cr, tx, ty);
                 cairo_rotate(cr, turn * kPi / 5);
                 for (int bar = 0; bar < 3; ++bar) rect(cr, -3, -2.4 + bar * 1.8, 6, 1.1, kBlack);
                 cairo_restore(cr);
             }
         }},
        {"Norway", [](cairo_t* cr) { nordic(cr, rgb(186, 12, 47), kWhite, 5, rgb(0, 32, 91)); }},
        {"Poland",
         [](cairo_t* cr) {
             horizontal(cr, {kWhite, rgb(220, 20, 60)});
         }},
        {"Brazil",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, rgb(0, 156, 59));
             // A diamond with its points inset 3 from the sides and 2.5 from the top and bottom.
             polygon(cr, {{3, kH / 2}, {kW / 2, 2.5}, {kW - 3, kH / 2}, {kW / 2, kH - 2.5}},
                     rgb(255, 223, 0));
             circle(cr, kW / 2, kH / 2, 5.2, rgb(0, 39, 118));
             line(cr, kW / 2 - 5, kH / 2 - 1, kW / 2 + 5, kH / 2 + 1, 0.8, kWhite);
         }},
        {"Portugal",
         [](cairo_t* cr) {
             // Green takes 2/5 of the width (14.4 units) and red the rest (21.6); the emblem is
             // centred on the border between them.
             rect(cr, 0, 0, kW * 2 / 5, kH, rgb(0, 102, 0));
             rect(cr, kW * 2 / 5, 0, kW * 3 / 5, kH, rgb(255, 0, 0));
             circle(cr, kW * 2 / 5, kH / 2, 5, rgb(255, 255, 0));
             rect(cr, kW * 2 / 5 - 2.5, kH / 2 - 3, 5, 5.5, kWhite);
             rect(cr, kW * 2 / 5 - 1.8, kH / 2 - 2.3, 3.6, 4, rgb(255, 0, 0));
         }},
        {"Romania",
         [](cairo_t* cr) {
             vertical(cr, {rgb(0, 43, 127), rgb(252, 209, 22), rgb(206, 17, 38)});
         }},
        {"Russia",
         [](cairo_t* cr) {
             horizontal(cr, {kWhite, rgb(0, 57, 166), rgb(213, 43, 30)});
         }},
        {"Slovakia",
         [](cairo_t* cr) {
             horizontal(cr, {kWhite, rgb(11, 78, 162), rgb(238, 28, 37)});
             polygon(cr, {{7, 5}, {17, 5}, {17, 14}, {12, 19}, {7, 14}}, kWhite);
             polygon(cr, {{8, 6}, {16, 6}, {16, 13.5}, {12, 17.5}, {8, 13.5}}, rgb(238, 28, 37));
             rect(cr, 11.4, 7, 1.2, 8, kWhite);
             rect(cr, 9.5, 9, 5, 1, kWhite);
             rect(cr, 10, 11.5, 4, 1, kWhite);
         }},
        {"Mexico",
         [](cairo_t* cr) {
             vertical(cr, {rgb(0, 104, 71), kWhite, rgb(206, 17, 38)});
             circle(cr, kW / 2, kH / 2, 3.2, rgb(139, 90, 43));
             circle(cr, kW / 2, kH / 2 + 1.5, 1.8, rgb(0, 104, 71));
         }},
        {"Spain",
         [](cairo_t* cr) {
             rect(cr, 0, 0, kW, kH, rgb(170, 21, 27));
             rect(cr, 0, kH / 4, kW, kH / 2, rgb(241, 191, 0));
             rect(cr, 9, 9, 4, 6, rgb(170, 21, 27));
             rect(cr, 9.8, 9.8, 2.4, 2, rgb(241, 191, 0));
         }},
        {"Sweden", [](cairo_t* cr) { nordic(cr, rgb(0, 106, 167), rgb(254, 204, 0), 4); }},
        {"Thailand",
         [](cairo_t* cr) {
             const Rgb red = rgb(165, 25, 49), blue = rgb(45, 42, 74);
             // Six bands of 4 units each; the two blue ones side by side make one double-height
             // middle band.
             horizontal(cr, {red, kWhite, blue, blue, kWhite, red});
         }},
        {"Turkey",
         [](cairo_t* cr) {
             const Rgb red = rgb(227, 10, 23);
             rect(cr, 0, 0, kW, kH, red);
             // A red disc shifted 1.5 to the right cuts a crescent out of the white one.
             circle(cr, 12, kH / 2, 6, kWhite);
             circle(cr, 13.5, kH / 2, 4.8, red);
             // The turn of -π/2 moves the first tip from straight up to straight left (angle -π).
             star(cr, 20.5, kH / 2, 2.6, kWhite, -kPi / 2);
         }},
    };
    return table;
}

}  // namespace

ui::ImagePtr flagImage(const std::string& name) {
    std::string key = name;
    // Drops the ending only when something comes before it: "Japan.png" becomes "Japan", while
    // ".png" alone is kept as it is.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".png") == 0) key.resize(key.size() - 4);
    // Made images are kept by name for the life of the program. Unknown names are not stored, so
    // each call with one searches the table again and gets null.
    static std::map<std::string, ui::ImagePtr> made;
    if (auto found = made.find(key); found != made.end()) return found->second;
    auto painter = painters().find(key);
    if (painter == painters().end()) return nullptr;
    // The image is drawn at the canvas size that the painters' coordinates assume.
    auto image = ui::Image::drawn({kW, kH}, [&](cairo_t* cr) { painter->second(cr); });
    made.emplace(key, image);
    return image;
}

}  // namespace sondrift::speech
