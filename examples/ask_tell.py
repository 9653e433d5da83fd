import concurrent.futures
import numpy as np
import tovsearch

def f(x):
    return float(np.sum((x - 0.3) ** 2))

if __name__ == "__main__":
    opt = tovsearch.Optimizer([(-1, 1)] * 4, seed=1, maxfev=2000)
    with concurrent.futures.ProcessPoolExecutor(4) as pool:
        running = {}  # future -> index of the point it evaluates
        while not opt.done:
            points = opt.ask()  # a round of points; none while the run waits for answers
            for index, x in zip(opt.asked, points):
                running[pool.submit(f, x)] = index
            finished, _ = concurrent.futures.wait(running, return_when="FIRST_COMPLETED")
            for future in finished:
                opt.tell_one(running.pop(future), future.result())
    print(opt.result.fun, opt.result.nfev, opt.result.x.tolist())
