#!/usr/bin/python3
"""Lists what GDAL reads from a KML file, one feature a line:
   DRIVER|layer|feature name|geometry as WKT (six decimals)|OGR style
for the LIBKML driver and for the KML driver. Exits 2 when GDAL's Python
bindings (Debian python3-gdal) or a driver are missing, 1 when a driver
cannot open the file."""
import sys

try:
    from osgeo import gdal, ogr
except ImportError:
    sys.stderr.write("python3-gdal is needed to judge KML files\n")
    sys.exit(2)

gdal.UseExceptions()


def number(value):
    text = ("%.6f" % value).rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def points(geometry):
    return ",".join(" ".join(number(c) for c in geometry.GetPoint(i)) for i in range(geometry.GetPointCount()))


def shape(geometry):
    """WKT with the file's six decimals, trailing zeros dropped."""
    if geometry is None:
        return "NONE"
    name = geometry.GetGeometryName() + (" Z" if geometry.Is3D() else "")
    count = geometry.GetGeometryCount()
    if count == 0:
        return "%s (%s)" % (name, points(geometry))
    parts = []
    for i in range(count):
        part = geometry.GetGeometryRef(i)
        parts.append("(%s)" % points(part) if part.GetGeometryCount() == 0 else shape(part))
    return "%s (%s)" % (name, ",".join(parts))


def dump(driver_name, path):
    driver = ogr.GetDriverByName(driver_name)
    if driver is None:
        sys.stderr.write("GDAL has no %s driver\n" % driver_name)
        sys.exit(2)
    source = driver.Open(path, 0)
    if source is None:
        sys.stderr.write("%s cannot open %s\n" % (driver_name, path))
        sys.exit(1)
    for i in range(source.GetLayerCount()):
        layer = source.GetLayerByIndex(i)
        print("%s|%s|#layer|%d|" % (driver_name, layer.GetName(), layer.GetFeatureCount()))
        for feature in layer:
            wkt = shape(feature.GetGeometryRef())
            name = feature.GetField("Name") if feature.GetFieldIndex("Name") >= 0 else ""
            style = feature.GetStyleString() or ""
            print("%s|%s|%s|%s|%s" % (driver_name, layer.GetName(), name or "", wkt, style))


def main():
    path = sys.argv[1]
    dump("LIBKML", path)
    dump("KML", path)


main()
