# FFmpeg libraries of the playing engine are linked here.
