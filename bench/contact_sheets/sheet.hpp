#pragma once
// Contact sheets: pictures of the faceplate's painters, written as PNG files
// to be looked at. Each sheet is a fixed size in plate units, painted at
// several scales. To add one, write a file beside this one with a painting
// function and a registration:
//
//   namespace {
//   void paint_lamps(Canvas& c) { ... }
//   const RegisterSheet lamps{{"lamps", 400, 200, palette::PANEL, paint_lamps}};
//   }
//
// and list the file in bench/CMakeLists.txt.

#include <functional>
#include <string>
#include <vector>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/text/draw_text.hpp"

namespace drovmere::sheets {

struct ContactSheet {
  std::string name;  // the files are <name>-x<scale>.png
  float width = 0;   // plate units
  float height = 0;
  Rgba background;   // straight, painted first
  std::function<void(Canvas&)> paint;  // paints in canvas-local plate units
};

// Every registered sheet, in registration order.
std::vector<ContactSheet>& registered_sheets();

struct RegisterSheet {
  explicit RegisterSheet(ContactSheet sheet) { registered_sheets().push_back(std::move(sheet)); }
};

// A small caption naming what a sheet shows: engraved, as the faceplate's
// labels, or plain dark ink on a light ground.
void caption(Canvas& canvas, const std::string& text, float x, float y, bool on_light = false);

}  // namespace drovmere::sheets
