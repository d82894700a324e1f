-- Adds the backend credential to every request; the header value comes from the environment.
wrk.headers["Authorization"] = os.getenv("RUMBLE_BENCH_AUTH")
