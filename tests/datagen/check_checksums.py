"""Recomputes what the sum dataset promises, from its raw values as netCDF4-python reads them:
each variable's checksum attribute, and each aspect's valid_min/valid_max against its numbers.
Prints one line per variable, "NAME ok" or "NAME <what differs>".

usage: check_checksums.py FILE
"""
import sys

import netCDF4
import numpy as np
import xxhash

with netCDF4.Dataset(sys.argv[1]) as ds:
    ds.set_auto_maskandscale(False)
    for name, var in ds.variables.items():
        values = np.ascontiguousarray(var[...])
        stored = values.astype(values.dtype.newbyteorder("<"), copy=False)
        digest = "XXH3_64:%016x" % xxhash.xxh3_64_intdigest(stored.tobytes(order="C"))
        problems = []
        if var.getncattr("checksum") != digest:
            problems.append(f"checksum {var.getncattr('checksum')} != {digest}")
        if name in ("kosten_baten", "emissies", "volumes", "natuur_sys") and not {
            "valid_min", "valid_max"} <= set(var.ncattrs()):
            problems.append("no valid_min/valid_max")
        elif "valid_min" in var.ncattrs():
            if float(np.nanmin(values)) != var.valid_min or float(np.nanmax(values)) != var.valid_max:
                problems.append(f"range {np.nanmin(values)}..{np.nanmax(values)} is not "
                                f"{var.valid_min}..{var.valid_max}")
        print(name, "; ".join(problems) if problems else "ok")
