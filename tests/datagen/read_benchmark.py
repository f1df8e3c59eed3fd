"""Reads the benchmark datasets the way a pandas user would and prints what the test compares.

usage: read_benchmark.py DIR VARIANT FLAT_INDEX...
"""
import json
import sys

import numpy as np
import xarray as xr

directory, variant, flats = sys.argv[1], sys.argv[2], [int(x) for x in sys.argv[3:]]


def name(dataset):
    return f"{directory}/20210618_scens_ds_{dataset}_demo_emissions_from_sed_{variant}.nc"


def number(x):
    x = float(x)
    return None if np.isnan(x) else x


out = {}
with xr.open_dataset(name("sum")) as ds:
    frame = ds.to_dataframe()
    out["index"] = list(frame.index.names)
    out["columns"] = list(frame.columns)
    out["rows"] = len(frame)
    flat = frame.reset_index()
    out["sum"] = {str(i): [number(v) for v in flat.iloc[i].tolist()] for i in flats}
out["stages"] = {}
for stage in ["baggeren", "transport1", "tussenstation", "transport2", "toepassing"]:
    with xr.open_dataset(name(stage)) as ds:
        values = {a: ds[a].values.reshape(-1) for a in ["kosten_baten", "emissies", "volumes", "natuur_sys"]}
        out["stages"][stage] = {
            "keys": [str(k) for k in ds["stappen"].values],
            "values": {str(i): [number(values[a][i]) for a in values] for i in flats},
        }
with xr.open_dataset(name("norm")) as ds:
    out["norm"] = {v: [number(ds[v].min()), number(ds[v].max())] for v in ds.data_vars}
print(json.dumps(out))
