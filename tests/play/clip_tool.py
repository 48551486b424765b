#!/usr/bin/python3
"""What the play tests need read from a clip, by libraries that are not gaugehost's own:

    clip_tool.py frames ANIMATION.png FPS OUT.rgba OUT.txt
        every frame time of an animated PNG as straight RGBA, one after another (a frame
        shown for n frame times n times), decoded by Pillow; OUT.txt gets
        "WIDTH HEIGHT FRAMES_WRITTEN LOOP"
    clip_tool.py probe CLIP OUT.txt
        "FRAMES WIDTH HEIGHT SECONDS" of a video, GIF or WebP: by ffprobe, or for an
        animated WebP (which ffmpeg cannot read back) by Pillow
The result goes to files: a program started from Wine cannot hand back its output.
"""
import json
import subprocess
import sys

from PIL import Image


def frames(path, fps, raw_path, info_path):
    im = Image.open(path)
    with open(raw_path, "wb") as raw:
        for i in range(im.n_frames):
            im.seek(i)
            times = round(im.info["duration"] * fps / 1000)
            raw.write(im.convert("RGBA").tobytes() * times)
    with open(info_path, "w") as info:
        info.write(f"{im.size[0]} {im.size[1]} {im.n_frames} {im.info.get('loop', -1)}\n")


def probe(path, info_path):
    if path.lower().endswith(".webp"):
        im = Image.open(path)
        seconds = 0
        for i in range(im.n_frames):
            im.seek(i)
            im.load()  # a WebP frame's duration is known once it is decoded
            seconds += im.info["duration"] / 1000
        result = (im.n_frames, im.size[0], im.size[1], seconds)
    else:
        out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames,width,height:format=duration", "-of", "json", path],
                             check=True, capture_output=True, text=True).stdout
        j = json.loads(out)
        s = j["streams"][0]
        result = (int(s["nb_read_frames"]), s["width"], s["height"], float(j["format"]["duration"]))
    with open(info_path, "w") as info:
        info.write("%d %d %d %.3f\n" % result)


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "frames":
        frames(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
    elif len(sys.argv) == 4 and sys.argv[1] == "probe":
        probe(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
