// Curve fitting for whiteboard strokes: replaces a freehand stroke of moves and lines by cubic
// Bezier curves that pass near its points. The method is Philip J. Schneider's "An Algorithm for
// Automatically Fitting Digitized Curves" (Graphics Gems, 1990): chord-length parameters,
// Newton-Raphson reparameterisation and splitting at the point of greatest error. Unlike the
// published form, a split fits only the part up to the split point and the next curve starts
// there with the forward tangent of the following segment, and the error bound is compared with
// squared distances.
#pragma once

#include "common/whiteboard/geometry.h"
#include "common/whiteboard/path.h"

#include <vector>

namespace whiteboard {

// A new path with the source's identity, pen and local flag, z 0, holding an absolute MOVETO and
// absolute CURVETOs. A source of at most two commands, or one that already holds curves, comes
// back as an exact copy.
Path fit_curve(const Path& source, double error);

// The steps of the fitting, exposed for tests.
namespace curve_fit {

std::vector<Point> path_to_points(const Path& source);
Point bezier_point(const Point* control, int degree, double t);
double newton_step(const BezierCurve& q, const Point& p, double t);
// The squared distance of the worst interior point and its index (strictly between first and
// last).
double max_fit_error(const std::vector<Point>& d, int first, int last, const BezierCurve& curve,
                     const std::vector<double>& u, int& split);

} // namespace curve_fit

} // namespace whiteboard
