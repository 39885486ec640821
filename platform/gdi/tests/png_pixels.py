#!/usr/bin/python3
"""Prints what GDAL's PNG driver reads from a picture: the band count and
size on the first line ("bands 4 size 16x16"), then "x,y r g b a" for each
point "x,y" given after the file. Used by the drawing tests as an outside
judge of the pixels the icon writer saves."""
import sys

from osgeo import gdal

gdal.UseExceptions()


def main():
    picture = gdal.Open(sys.argv[1])
    bands = [picture.GetRasterBand(i + 1).ReadAsArray() for i in range(picture.RasterCount)]
    print(f"bands {picture.RasterCount} size {picture.RasterXSize}x{picture.RasterYSize}")
    for point in sys.argv[2:]:
        x, y = (int(v) for v in point.split(","))
        print(f"{x},{y} " + " ".join(str(int(band[y][x])) for band in bands))


if __name__ == "__main__":
    main()
