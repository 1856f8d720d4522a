#!/usr/bin/env python3
"""A wall of four test patterns in a window, through vitrelmosaic.

A double-click on a cell prints the cell and its pad, as the element posts
them, and ends the script. With --click X Y the script sends that
double-click itself, as a video sink sends it upstream, at the point X, Y of
the picture (720 x 576).
"""
import argparse
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

WALL = (
    "vitrelmosaic name=wall rows=2 columns=2 ! videoconvert ! autovideosink name=sink "
    "videotestsrc is-live=true pattern=smpte ! wall. "
    "videotestsrc is-live=true pattern=ball ! wall. "
    "videotestsrc is-live=true pattern=snow ! wall. "
    "videotestsrc is-live=true pattern=pinwheel ! wall."
)


def double_click(x, y):
    return Gst.Event.new_navigation(
        Gst.Structure.new_from_string(
            f"application/x-gst-navigation, event=mouse-double-click, button=1, "
            f"pointer_x=(double){x}, pointer_y=(double){y}"
        )
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--click", nargs=2, type=float, metavar=("X", "Y"), help="double-click this point itself")
    args = parser.parse_args()

    Gst.init(None)
    pipeline = Gst.parse_launch(WALL)
    loop = GLib.MainLoop()

    def on_message(bus, message):
        if message.type == Gst.MessageType.ELEMENT and message.get_structure().has_name("vitrelmosaic-cell"):
            cell = message.get_structure()
            print(f"row {cell.get_value('row')}, column {cell.get_value('column')}: {cell.get_value('pad')}", flush=True)
            loop.quit()
        elif message.type == Gst.MessageType.ERROR:
            error, _ = message.parse_error()
            print(f"gst-mosaic-pick: {error.message}", file=sys.stderr)
            loop.quit()
            sys.exit(1)
        elif message.type == Gst.MessageType.ASYNC_DONE and args.click:
            # The wall is playing: its first picture is at the sink.
            pipeline.get_by_name("sink").send_event(double_click(*args.click))

    bus = pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message", on_message)
    pipeline.set_state(Gst.State.PLAYING)
    try:
        loop.run()
    finally:
        pipeline.set_state(Gst.State.NULL)


if __name__ == "__main__":
    main()
