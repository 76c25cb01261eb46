(* The lazy sieve: the twin of lazy_sieve.abc, over lazy lists. *)
type cell = Cons of int * cell Lazy.t

let rec from n = Cons (n, lazy (from (n + 1)))

let rec filter p (Cons (x, rest)) =
  if x mod p <> 0 then Cons (x, lazy (filter p (Lazy.force rest))) else filter p (Lazy.force rest)

let rec sieve (Cons (p, rest)) = Cons (p, lazy (sieve (filter p (Lazy.force rest))))

let () =
  let rec take k (Cons (x, rest)) = if k = 1 then x else take (k - 1) (Lazy.force rest) in
  Printf.printf "%d\n" (take 10000 (sieve (from 2)))
