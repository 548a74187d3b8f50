// The operator's control of the main plot: the view buttons, the marker
// lines set with the mouse, the read-out under the pointer, marker
// visibility, the preset XRF calibration, and the view-only conveniences
// (log axis, wheel zoom, drag to pan).
//
// Every view button ends with a full redraw, rajzpic1(yfaktor, xkezd, xveg),
// also when it refuses its step. The pointer handlers never redraw: they move
// the marker lines and rewrite labels, and the window shows them after the
// call.
#pragma once

#include "program/shell/session.h"

namespace ge {

enum class MouseButton { Left, Right, Middle, Other };

// `Command1` "X Nagyítás": the view becomes marker1..marker2, yfaktor 1.
void zoomToMarkers(Session& s);
// `Command2` "Teljes spektrum": the view becomes 0..chancount, yfaktor 1.
void wholeSpectrum(Session& s);
// `Command3` "ymax/2": yfaktor doubles (the scale top halves).
void halveScaleTop(Session& s);
// `Command4` "Auto": yfaktor 1.
void autoScale(Session& s);
// `Command5` "ymax*2": yfaktor halves (the scale top doubles).
void doubleScaleTop(Session& s);
// `Command6` "köv->": shifts the view right by marker2 - marker1 when its end
// stays within chancount; otherwise the view stays.
void scrollRight(Session& s);
// `Command7` "<- köv": shifts the view left by marker2 - marker1 when its
// start stays at 0 or above; otherwise the view stays.
void scrollLeft(Session& s);
// `Command8` "köv++>": moves only the end right by marker2 - marker1, same test.
void widenRight(Session& s);
// `Command9` "<++köv": moves only the start left by marker2 - marker1, same test.
void widenLeft(Session& s);

// A mouse button pressed on the plot at channel x. While `Line1` is visible
// the left button puts `Line1` at x clamped to 0..chancount-3 and the right
// button puts `Line2` at x clamped to 2..chancount (whole channels, rounded
// down). Then, whatever the button: two lines on one channel push `Line1`
// two channels left of `Line2`; marker1/marker2 become the lower/higher
// line channel (the lines are not swapped); `Label1`/`Label2` show them
// ("###0,00"). A non-finite x is ignored.
void plotMouseDown(Session& s, MouseButton button, double x);

// The pointer moved over the plot to channel x: `egercsat` = x rounded down
// (not clamped); the channel clamped to 1..chancount is shown in `Label7`
// ("######0"), its energy aa*ch + bb + cc*ch^2 in `Label4` ("###0.00") and
// its count in `Label5` ("######0"). A non-finite x is ignored.
void plotMouseMove(Session& s, double x);

// `marbe` "On": shows both marker lines and `Label1`, `Label2`.
void marbe(Session& s);
// `markki` "Off": hides both marker lines; the labels stay.
void markki(Session& s);
// Double-click on the window itself (not on the plot or a control): "On"
// while `Line1` is hidden, otherwise hides both lines as "Off" does.
void formDoubleClick(Session& s);

// `nfsc` "Amptek XRF": aa = 0.02, bb = 0, cc = 0. Nothing is redrawn.
void nfsc(Session& s);

// View-only conveniences. They change `xkezd`/`xveg` (or only how the counts
// axis is painted) and nothing the buttons above compute from.

// Flips the counts axis between linear and logarithmic painting.
void toggleLogScale(Session& s);

// Zooms the view about channel `centre` by `factor` (< 1 in, > 1 out): the
// channel under the pointer keeps its place, the view stays within
// 0..chancount and at least 2 channels wide, whole channels. Redraws when
// the view changed. Does nothing before a spectrum is shown.
void wheelZoom(Session& s, double centre, double factor);

// Moves the view by `channels` (rounded to whole channels; positive moves it
// to higher channels), stopping at 0 and chancount with its width kept.
// Redraws when the view moved. Returns the channels actually moved.
double panBy(Session& s, double channels);

// Shows channels from..to (whole channels, at least 2, within 0..chancount)
// with yfaktor 1, as a click in the peak table does. Does nothing before a
// spectrum is shown or for a range that is not finite.
void viewChannels(Session& s, double from, double to);

}  // namespace ge
